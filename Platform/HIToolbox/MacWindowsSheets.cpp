// Transitions (fades and sheets sliding in), and sheets attached to their
// parent window.
#include "MacWindowsInternal.h"

#include <QEventLoop>
#include <QVariantAnimation>

#include <cmath>

using namespace macwindows;
// ---- transitions and sheets ----

OSStatus TransitionWindowWithOptions(WindowRef window, WindowTransitionEffect effect, WindowTransitionAction action,
                                     const HIRect* bounds, Boolean async, TransitionWindowOptions* options)
{
    WindowRef live = AsWindow(window);
    if (!live)
        return errInvalidWindowRef;
    if (action == kWindowMoveTransitionAction || action == kWindowResizeTransitionAction) {
        if (!bounds)
            return paramErr;
        return HIWindowSetBounds(live, kWindowContentRgn, bounds);
    }
    if (action != kWindowShowTransitionAction && action != kWindowHideTransitionAction)
        return paramErr;
    if (effect == kWindowSheetTransitionEffect && options && action == kWindowShowTransitionAction)
        return ShowSheetWindow(live, options->window);
    const bool show = action == kWindowShowTransitionAction;
    const EventTime duration = options && options->duration > 0 ? options->duration : 0.25;
    WindowWidget* widget = WidgetOf(live);
    if (live->transition) {
        live->transition->stop();
        live->transition->deleteLater();
        live->transition = nullptr;
    }
    if (!widget) {
        show ? ShowWindow(live) : HideWindow(live);
        return noErr;
    }
    if (show && live->visible)
        return noErr;
    if (!show && !live->visible)
        return noErr;
    const CGFloat target = live->alpha;
    auto* animation = new QVariantAnimation(widget);
    live->transition = animation;
    animation->setDuration(int(std::lround(duration * 1000)));
    animation->setStartValue(show ? 0.0 : double(target));
    animation->setEndValue(show ? double(target) : 0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [widget](const QVariant& value) { SetOpacity(widget, value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [live, show, target, widget] {
        if (!AsWindow(live))
            return;
        live->transition = nullptr;
        if (!show)
            HideWindow(live);
        SetOpacity(widget, target);
    });
    if (show) {
        SetOpacity(widget, 0);
        ShowWindow(live);
        SetOpacity(widget, 0);
    }
    if (async) {
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return noErr;
    }
    QEventLoop loop;
    QObject::connect(animation, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
    QObject::connect(animation, &QObject::destroyed, &loop, &QEventLoop::quit);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    if (animation->state() == QAbstractAnimation::Running)
        loop.exec();
    return noErr;
}

OSStatus TransitionWindow(WindowRef window, WindowTransitionEffect effect, WindowTransitionAction action,
                          const Rect* bounds)
{
    HIRect rect;
    if (bounds)
        rect = ToHIRect(ToQRect(*bounds));
    return TransitionWindowWithOptions(window, effect, action, bounds ? &rect : nullptr, false, nullptr);
}

Boolean IsWindowInTransition(WindowRef window)
{
    WindowRef live = AsWindow(window);
    return live && live->transition;
}

OSStatus ShowSheetWindow(WindowRef sheet, WindowRef parentWindow)
{
    WindowRef live = AsWindow(sheet);
    WindowRef parent = AsWindow(parentWindow);
    if (!live || !parent || live == parent)
        return paramErr;
    if (live->visible)
        return noErr;
    live->sheetParent = parent;
    WindowWidget* widget = WidgetOf(live);
    WindowWidget* parentWidget = WidgetOf(parent);
    if (widget && parentWidget) {
        const Qt::WindowFlags flags = widget->windowFlags() | Qt::Sheet;
        widget->setParent(parentWidget, flags);
        widget->setWindowModality(Qt::WindowModal);
    }
    // Centred on the parent, hanging from the top of its content.
    QRect content = live->content;
    content.moveTopLeft(
        QPoint(parent->content.x() + (parent->content.width() - content.width()) / 2, parent->content.y()));
    const HIRect bounds = ToHIRect(content);
    HIWindowSetBounds(live, kWindowContentRgn, &bounds);
    ShowWindow(live);
    SelectWindow(live);
    return noErr;
}

OSStatus HideSheetWindow(WindowRef sheet)
{
    WindowRef live = AsWindow(sheet);
    if (!live || !live->sheetParent)
        return paramErr;
    WindowRef parent = AsWindow(live->sheetParent);
    HideWindow(live);
    if (WindowWidget* widget = WidgetOf(live)) {
        widget->setWindowModality(Qt::NonModal);
        widget->setParent(nullptr, FlagsFor(live->windowClass, live->attributes));
    }
    live->sheetParent = nullptr;
    if (parent && parent->visible)
        SelectWindow(parent);
    return noErr;
}

OSStatus GetSheetWindowParent(WindowRef sheet, WindowRef* outParentWindow)
{
    WindowRef live = AsWindow(sheet);
    if (!live || !outParentWindow)
        return paramErr;
    *outParentWindow = AsWindow(live->sheetParent);
    return noErr;
}
