// Scripted drags for tests: the offscreen platform has no window-system
// drag and drop (QDrag::exec does nothing there), so a script carries the
// drag over our windows with the same Qt drag events a real drag brings.
// Linked only into test programs (brindlet_hitoolbox_testing).
#pragma once

#include <HIToolbox/Drag.h>
#include <HIToolbox/MacWindows.h>

#include <QMimeData>
#include <qnamespace.h>

#include <functional>
#include <vector>

// While it lives, every TrackDrag follows `path` (global points) instead
// of the user, and drops at its last point (without `drop`, takes the drag
// away there).
class TestDragScript {
public:
    explicit TestDragScript(std::vector<HIPoint> path, bool drop = true,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    ~TestDragScript();
    TestDragScript(const TestDragScript&) = delete;
    TestDragScript& operator=(const TestDragScript&) = delete;
};

// While it lives, every TrackDrag hands its Qt drag data to `hand`, which
// carries it over a window step by step (TestDragEnter, TestDragMove,
// TestDragLeave) as a timing loop needs, and answers the action of the drop
// (Qt::IgnoreAction when it took the drag away).
class TestDragHand {
public:
    explicit TestDragHand(std::function<Qt::DropAction(const QMimeData* data)> hand);
    ~TestDragHand();
    TestDragHand(const TestDragHand&) = delete;
    TestDragHand& operator=(const TestDragHand&) = delete;
};

// The window system's drag events at a point of the window's content
// (window coordinates). The enter answers whether the window took the drag.
bool TestDragEnter(WindowRef window, HIPoint point, const QMimeData* data);
void TestDragMove(WindowRef window, HIPoint point, const QMimeData* data);
void TestDragLeave(WindowRef window);

// A drag of `data` such as another program starts, carried along `path`
// over our windows and dropped at its last point. Answers whether a view
// accepted the drop.
bool TestDropMimeData(const QMimeData* data, const std::vector<HIPoint>& path,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier);
