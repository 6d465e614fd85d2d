#include "DragTesting.h"

#include "DragInternal.h"
#include "HIToolboxInternal.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QWidget>

namespace {

constexpr Qt::DropActions kCarriedActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

QPoint WindowPoint(HIPoint point)
{
    return QPoint(int(point.x), int(point.y));
}

}  // namespace

TestDragScript::TestDragScript(std::vector<HIPoint> path, bool drop, Qt::KeyboardModifiers modifiers)
{
    HIDragSetCarrier([path = std::move(path), drop, modifiers](const QMimeData* data) {
        return HIDragCarry(data, path, drop, modifiers);
    });
}

TestDragScript::~TestDragScript()
{
    HIDragSetCarrier(nullptr);
}

bool TestDropMimeData(const QMimeData* data, const std::vector<HIPoint>& path, Qt::KeyboardModifiers modifiers)
{
    return HIDragCarry(data, path, true, modifiers) != Qt::IgnoreAction;
}

TestDragHand::TestDragHand(std::function<Qt::DropAction(const QMimeData* data)> hand)
{
    HIDragSetCarrier(std::move(hand));
}

TestDragHand::~TestDragHand()
{
    HIDragSetCarrier(nullptr);
}

bool TestDragEnter(WindowRef window, HIPoint point, const QMimeData* data)
{
    QWidget* widget = HIWindowGetWidget(window);
    if (widget == nullptr)
        return false;
    QDragEnterEvent entered(WindowPoint(point), kCarriedActions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &entered);
    return entered.isAccepted();
}

void TestDragMove(WindowRef window, HIPoint point, const QMimeData* data)
{
    if (QWidget* widget = HIWindowGetWidget(window)) {
        QDragMoveEvent moved(WindowPoint(point), kCarriedActions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &moved);
    }
}

void TestDragLeave(WindowRef window)
{
    if (QWidget* widget = HIWindowGetWidget(window)) {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(widget, &left);
    }
}
