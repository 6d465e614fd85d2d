// The reader on an X server with a window manager, driven by another
// client's mouse and keyboard: its window covers what the desktop window
// covers and takes the keyboard; a click in the panel stays there, a click
// on the dimmed area closes the reader.
#include "ReaderTestSupport.h"

#include <HIToolbox/MacWindows.h>
#include <X11Client.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>

BRINDLET_DEFINE_CLASS(TReaderListener, TResponder)

namespace {

using brindlet::TReader;

// Where the X server has the window: its position on the root and size.
QRect GeometryOnServer(QWidget* widget)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || widget == nullptr)
        return QRect();
    const auto window = xcb_window_t(widget->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr)
        return QRect();
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr);
    QRect rect;
    if (place != nullptr)
        rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    std::free(place);
    std::free(geometry);
    return rect;
}

class ReaderX11Test : public ReaderFixture {};

}  // namespace

TEST_F(ReaderX11Test, AClickOnTheDimAreaClosesTheReaderAndAClickInThePanelDoesNot)
{
    X11Client user;
    ASSERT_TRUE(user.Connected()) << "runs on an X server (scripts/with-x11.sh)";
    const std::vector<TQuillet*> notes =
        LoadNotes("Read.brproj", PlainNote("First", {"first words"}, 0) + PlainNote("Second", {"second words"}, 1));
    ASSERT_EQ(notes.size(), 2u);
    notes[1]->GiveFocus();
    screen->OpenReader();
    ASSERT_TRUE(TReader::IsActive());
    QPointer<QWidget> window = Reader()->GetWindow()->widget();
    ASSERT_TRUE(window);
    ASSERT_TRUE(RunUntil(
        [&] {
            return window->isVisible() && !Controller()->panel()->isFading() &&
                   Reader()->GetWindow()->alphaValue() >= 1 && !GeometryOnServer(window).isEmpty();
        },
        10));

    // The desktop window's display, as far as the desktop window covers it.
    HIRect desktop = CGRectZero;
    ASSERT_EQ(HIWindowGetBounds(screen->GetWindow(), kWindowContentRgn, &desktop), noErr);
    const QRect covered(int(desktop.origin.x), int(desktop.origin.y), int(desktop.size.width),
                        int(desktop.size.height));
    ASSERT_TRUE(RunUntil([&] { return GeometryOnServer(window) == covered; }, 5))
        << "on the server at " << GeometryOnServer(window).x() << "," << GeometryOnServer(window).y() << " "
        << GeometryOnServer(window).width() << "x" << GeometryOnServer(window).height();
    EXPECT_EQ(covered.width(), QGuiApplication::primaryScreen()->geometry().width());

    // The keyboard reaches the reader's text.
    ASSERT_TRUE(RunUntil([&] { return window->isActiveWindow(); }, 5)) << "the reader's window is the active one";
    Reader()->GetTextView()->moveCursor(QTextCursor::End);
    user.Type({}, 0x61 /* XK_a */);
    EXPECT_TRUE(RunUntil([] { return Shown() == "second wordsa"; }, 5)) << Shown();

    // A click in the panel stays in it.
    const QRect panel = Controller()->panel()->geometry().translated(GeometryOnServer(window).topLeft());
    user.MoveTo(panel.center().x(), panel.center().y());
    user.Click(1);
    RunUntil([] { return false; }, 0.5);
    EXPECT_TRUE(TReader::IsActive());
    EXPECT_EQ(listener_->exiting, 0);

    // A click on the dimmed desktop, left of the paper, closes it.
    user.MoveTo(GeometryOnServer(window).left() + 20, GeometryOnServer(window).center().y());
    user.Click(1);
    ASSERT_TRUE(RunUntil([] { return !TReader::IsActive(); }, 5));
    EXPECT_EQ(listener_->exiting, 1);
    EXPECT_EQ(listener_->exitingCard, notes[0]) << "the first card of the reader's list";
    EXPECT_EQ(PageText(notes[1], 0), "second wordsa");
    EXPECT_TRUE(RunUntil([&] { return !window || !window->isVisible(); }, 5)) << "the window fades out and goes";
}
