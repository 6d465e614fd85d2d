// A list browser on a real X server with a window manager (run through
// scripts/with-x11.sh), driven by real input through the X test extension:
// contextual clicks and their menus, and a slow second click whose edit a
// move of the pointer cancels, out of the window too, where no event of
// ours follows the pointer.
#include "ListBrowserTestSupport.h"

#include <RunUntil.h>
#include <X11Client.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>

using namespace listbrowsertests;

namespace listbrowsertests {

BRINDLET_DEFINE_CLASS(RecordingNode, TIconTextListNode)
BRINDLET_DEFINE_CLASS(RecordingListBrowser, TListBrowser)
BRINDLET_DEFINE_CLASS(SkipFirstSource, TListDataSource)

}  // namespace listbrowsertests

namespace {

constexpr xcb_keysym_t kEscape = 0xff1b, kReturn = 0xff0d, kSuperLeft = 0xffeb;
constexpr uint8_t kLeftButton = 1, kRightButton = 3;

// A user at the X server's pointer and keyboard.
class User : public X11Client {
public:
    using X11Client::MoveTo;
    void MoveTo(HIPoint global) { MoveTo(int(global.x), int(global.y)); }
    void Type(xcb_keysym_t key) { X11Client::Type({}, key); }
};

// While a menu shows, the event loop is the menu's: what the user does
// with it is done from a timer of that loop, once the menu is up.
class WhenAMenuShows {
public:
    explicit WhenAMenuShows(std::function<void(QMenu*)> act)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible() || menu->actions().isEmpty())
                return;
            timer_.stop();
            act(menu);
        });
        timer_.start(50);
    }

private:
    QTimer timer_;
};

int VisibleWindows()
{
    int count = 0;
    for (WindowRef at = GetWindowList(); at != nullptr; at = GetNextWindow(at))
        count += IsWindowVisible(at) ? 1 : 0;
    return count;
}

class DataBrowserX11Test : public ListBrowserTest {
protected:
    void SetUp() override
    {
        ListBrowserTest::SetUp();
        ASSERT_TRUE(user.Connected());
        MakeBrowser(0);
        SelectWindow(window);
        ASSERT_TRUE(RunUntil(
            [&] { return IsWindowActive(window) && QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5));
        TestRunUntilIdle();
    }

    // Lets more than a double click's time go by, so that the next click
    // is a click of its own.
    void Pause()
    {
        RunUntil([] { return false; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0 + 0.2);
    }

    User user;
};

}  // namespace

TEST_F(DataBrowserX11Test, AContextualClickShowsTheRowsMenuAndItsChoiceIsSentOnce)
{
    struct Case {
        const char* what;
        uint8_t button;
        std::initializer_list<xcb_keysym_t> held;
        bool escape;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"secondary click, choose", kRightButton, {}, false, {"Row 2 command rnam", "Row 2 menu item 1"}},
        {"secondary click, Escape", kRightButton, {}, true, {"Row 2 menu item 0"}},
        {"control-click, choose", kLeftButton, {kSuperLeft}, false, {"Row 2 command rnam", "Row 2 menu item 1"}},
        {"control-click, Escape", kLeftButton, {kSuperLeft}, true, {"Row 2 menu item 0"}},
    };
    Node(2)->handlesCommands = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select({4});
        Pause();
        std::vector<DataBrowserItemID> selectedWhileShown;
        std::string firstItem;
        WhenAMenuShows act([&](QMenu* menu) {
            selectedWhileShown = Selected();
            firstItem = menu->actions().at(0)->text().toStdString();
            if (c.escape) {
                user.Type(kEscape);
            } else {
                const QPoint item = menu->mapToGlobal(menu->actionGeometry(menu->actions().at(0)).center());
                user.MoveTo(CGPointMake(item.x(), item.y()));
                user.Click(kLeftButton);
            }
        });
        user.MoveTo(GlobalPoint(2));
        user.Click(c.button, c.held);
        auto heard = [&] {
            std::vector<std::string> lines;
            for (const std::string& line : log)
                if (line.find("command") != std::string::npos || line.find("menu item") != std::string::npos ||
                    line.ends_with(" down") || line.ends_with(" up") || line.ends_with(" clicked"))
                    lines.push_back(line);
            return lines;
        };
        ASSERT_TRUE(RunUntil([&] { return !heard().empty(); }, 10)) << "no menu came and went";
        RunUntil([] { return false; }, 0.3);  // nothing more follows
        EXPECT_EQ(firstItem, "Rename Row 2");
        EXPECT_EQ(selectedWhileShown, std::vector<DataBrowserItemID>{2});
        EXPECT_EQ(heard(), c.heard);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        log.clear();
    }
}

TEST_F(DataBrowserX11Test, ASlowSecondClickEditsOnlyWhereThePointerStayed)
{
    struct Case {
        const char* what;
        std::function<void()> between;
        bool edits;
    };
    const Case cases[] = {
        {"the pointer stays", [] {}, true},
        {"the pointer leaves the window", [this] { user.MoveTo(CGPointMake(4, 700)); }, false},
        {"the pointer moves to the next row", [this] { user.MoveTo(GlobalPoint(4)); }, false},
    };
    Node(3)->editable = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Select({3});
        user.MoveTo(GlobalPoint(3));
        Pause();
        const int before = VisibleWindows();
        user.Click(kLeftButton);
        ASSERT_TRUE(RunUntil([&] { return browser->GetPendingEditTick() > 0; }, 5)) << "the click did not arrive";
        c.between();
        // The edit waits 45 ticks (0.75 s) after the click.
        RunUntil([] { return false; }, 1.5);
        const bool edits = VisibleWindows() > before;
        EXPECT_EQ(edits, c.edits);
        if (edits) {
            // Return ends the edit (the edit window has the keyboard).
            user.Type(kReturn);
            EXPECT_TRUE(RunUntil([&] { return VisibleWindows() == before; }, 5));
        }
        SelectWindow(window);
        TestRunUntilIdle();
    }
}
