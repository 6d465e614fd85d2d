// A small X client of another program that takes drops, as a text editor
// does: a window titled "drop-target" at the place its arguments give,
// which accepts any drag carrying text and writes the text it was given to
// a file (then says "dropped" on standard output).
// Usage: brindlet-drop-target <file> <x> <y> <width> <height>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStringList>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class DropTarget : public QWidget {
public:
    explicit DropTarget(QString file) : file_(std::move(file)) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasText())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasText())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        QFile out(file_);
        if (out.open(QIODevice::WriteOnly))
            out.write(event->mimeData()->text().toUtf8());
        out.close();
        event->acceptProposedAction();
        std::printf("dropped %s: %d characters\n",
                    event->mimeData()->formats().join(QLatin1Char(' ')).toUtf8().constData(),
                    int(event->mimeData()->text().size()));
        std::fflush(stdout);
    }

private:
    QString file_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <file> <x> <y> <width> <height>\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    DropTarget target(QString::fromLocal8Bit(argv[1]));
    target.setWindowTitle(QStringLiteral("drop-target"));
    target.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    target.show();
    return application.exec();
}
