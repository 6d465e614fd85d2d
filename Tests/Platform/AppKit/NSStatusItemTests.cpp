// Menus and status items of the Cocoa side on Qt menus, offscreen (where
// the desktop has no status area): what the shown menu holds, what a choice
// and an opening send, and an item kept although it shows nowhere.
#include <AppKit/AppKit.h>
#include <QtTestApplication.h>
#include <RunUntil.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

testing::Environment* const gWidgetApplication = AddQtTestApplication<QApplication>("NSStatusItemTests");

// What the target and the delegate were sent, in order.
std::vector<std::string> sent;
// A menu the next "release:" lets go of (its last reference).
NSMenu* menuToRelease = nullptr;

// A target and delegate that writes down what it is sent: the selector and
// the sender's title (or the menu's).
class Recorder : public NSObject {
public:
    static Recorder* newRecorder()
    {
        static const bool added = [] {
            const auto record = [](NSObject*, std::string_view selector, NSObject* sender) {
                auto* item = dynamic_cast<NSMenuItem*>(sender);
                auto* menu = dynamic_cast<NSMenu*>(sender);
                sent.push_back(std::string(selector) + " " +
                               (item != nullptr   ? item->title()->UTF8String()
                                : menu != nullptr ? menu->title()->UTF8String()
                                                  : std::string("?")));
            };
            NSObjectAddMethod("Recorder", "choose:", record);
            NSObjectAddMethod(
                "Recorder", "menuWillOpen:", [](NSObject* self, std::string_view selector, NSObject* menu) {
                    sent.push_back(std::string(selector) + " " + static_cast<NSMenu*>(menu)->title()->UTF8String());
                    // The delegate retitles an item, as the helper's does.
                    if (NSMenuItem* item = static_cast<NSMenu*>(menu)->itemWithTag(7))
                        item->setTitle(NSString::stringWithUTF8String("Retitled & shown"));
                    (void)self;
                });
            NSObjectAddMethod("Recorder", "release:", [](NSObject*, std::string_view, NSObject*) {
                sent.push_back("release:");
                NSMenu* menu = menuToRelease;
                menuToRelease = nullptr;
                menu->release();
            });
            return true;
        }();
        (void)added;
        return new Recorder;
    }
    const char* className() const override { return "Recorder"; }

private:
    Recorder() = default;
};

NSMenuItem* Add(NSMenu* menu, const char* title, const char* action, NSObject* target)
{
    NSMenuItem* item = NSMenuItem::newItem(NSString::stringWithUTF8String(title), action, nullptr);
    item->setTarget(target);
    menu->addItem(item);
    item->release();
    return item;
}

std::vector<std::string> Shown(NSMenu* menu)
{
    std::vector<std::string> texts;
    for (QAction* action : menu->qMenu()->actions()) {
        texts.push_back(action->isSeparator() ? "---"
                                              : action->text().toStdString() + (action->isEnabled() ? "" : " (off)") +
                                                    (action->isChecked() ? " (on)" : ""));
    }
    return texts;
}

class MenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        recorder_ = Recorder::newRecorder();
        menu_ = NSMenu::newMenu(NSString::stringWithUTF8String("Menu"));
    }
    void TearDown() override
    {
        if (menu_ != nullptr)
            menu_->release();
        recorder_->release();
        pool_->release();
    }
    NSAutoreleasePool* pool_ = NSAutoreleasePool::newPool();
    Recorder* recorder_ = nullptr;
    NSMenu* menu_ = nullptr;
};

TEST_F(MenuTest, TheShownMenuFollowsItsItems)
{
    NSMenuItem* first = Add(menu_, "First", "choose:", recorder_);
    first->setTag(7);
    menu_->addItem(NSMenuItem::separatorItem());
    NSMenuItem* last = Add(menu_, "Save & Quit", "choose:", recorder_);
    // Nil, and an item of another menu, change nothing.
    menu_->addItem(nullptr);
    NSMenu* other = NSMenu::newMenu(nullptr);
    other->addItem(first);
    EXPECT_EQ(other->numberOfItems(), 0);
    other->release();
    EXPECT_EQ(Shown(menu_), (std::vector<std::string>{"First", "---", "Save && Quit"}));

    // Changes after the item was added show at once.
    first->setTitle(NSString::stringWithUTF8String("Renamed"));
    last->setEnabled(false);
    first->setState(NSOnState);
    EXPECT_EQ(Shown(menu_), (std::vector<std::string>{"Renamed (on)", "---", "Save && Quit (off)"}));

    const struct {
        NSInteger index;
        NSMenuItem* item;
    } lookups[] = {{0, first}, {2, last}, {3, nullptr}, {-1, nullptr}};
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.index);
        EXPECT_EQ(menu_->itemAtIndex(lookup.index), lookup.item);
        if (lookup.item != nullptr) {
            EXPECT_EQ(menu_->indexOfItem(lookup.item), lookup.index);
            EXPECT_EQ(lookup.item->menu(), menu_);
        }
    }
    EXPECT_EQ(menu_->itemWithTag(7), first);
    EXPECT_EQ(menu_->itemWithTag(8), nullptr);
    EXPECT_TRUE(menu_->itemAtIndex(1)->isSeparatorItem());

    menu_->removeItemAtIndex(5);
    EXPECT_EQ(menu_->numberOfItems(), 3);
    last->retain();
    menu_->removeItemAtIndex(2);
    EXPECT_EQ(last->menu(), nullptr);
    EXPECT_EQ(menu_->indexOfItem(last), -1);
    // An item out of its menu changes no menu.
    last->setTitle(NSString::stringWithUTF8String("Gone"));
    EXPECT_EQ(Shown(menu_), (std::vector<std::string>{"Renamed (on)", "---"}));
    last->release();
}

TEST_F(MenuTest, AChoiceSendsTheItemsActionAndAnOpeningTellsTheDelegate)
{
    NSMenuItem* choose = Add(menu_, "Choose", "choose:", recorder_);
    choose->setTag(7);
    NSMenuItem* off = Add(menu_, "Off", "choose:", recorder_);
    off->setEnabled(false);
    Add(menu_, "Unknown", "nothingLikeThis:", recorder_);
    Add(menu_, "No target", "choose:", nullptr);
    for (QAction* action : menu_->qMenu()->actions())
        action->trigger();
    EXPECT_EQ(sent, (std::vector<std::string>{"choose: Choose"}));

    // Opened: the delegate first, and what it changed is what shows.
    sent.clear();
    menu_->setDelegate(recorder_);
    menu_->popUpAtLocation(NSMakePoint(40, 40));
    EXPECT_TRUE(RunUntil([&] { return menu_->qMenu()->isVisible(); }, 5));
    EXPECT_EQ(sent, (std::vector<std::string>{"menuWillOpen: Menu"}));
    EXPECT_EQ(menu_->qMenu()->actions()[0]->text().toStdString(), "Retitled && shown");
    menu_->qMenu()->hide();
}

TEST_F(MenuTest, AnActionMayLetGoOfItsMenu)
{
    Add(menu_, "Quit", "release:", recorder_);
    QPointer<QMenu> shown = menu_->qMenu();
    menuToRelease = menu_;
    menu_ = nullptr;
    shown->actions()[0]->trigger();
    EXPECT_EQ(sent, (std::vector<std::string>{"release:"}));
    // The Qt menu that sent the choice goes once its signal is done.
    EXPECT_TRUE(RunUntil([&] { return shown.isNull(); }, 5));
}

TEST_F(MenuTest, AStatusItemKeptWhereThereIsNoStatusAreaStillOpensItsMenu)
{
    NSStatusBar* bar = NSStatusBar::systemStatusBar();
    // Offscreen: no status notifier host, no system tray.
    EXPECT_FALSE(bar->hasStatusArea());
    NSStatusItem* item = bar->statusItemWithLength(NSVariableStatusItemLength);
    ASSERT_NE(item, nullptr);
    item->retain();
    Add(menu_, "Choose", "choose:", recorder_)->setTag(7);
    menu_->setDelegate(recorder_);
    item->setMenu(menu_);
    EXPECT_EQ(item->menu(), menu_);
    EXPECT_EQ(item->length(), NSVariableStatusItemLength);
    EXPECT_FALSE(item->isShown());

    // Disabled, it opens nothing; enabled, its menu, the delegate first.
    item->setEnabled(false);
    item->popUpStatusItemMenu(nullptr);
    EXPECT_FALSE(menu_->qMenu()->isVisible());
    item->setEnabled(true);
    item->popUpStatusItemMenu(nullptr);
    EXPECT_TRUE(RunUntil([&] { return menu_->qMenu()->isVisible(); }, 5));
    EXPECT_EQ(sent, (std::vector<std::string>{"menuWillOpen: Menu"}));
    menu_->qMenu()->hide();

    bar->removeStatusItem(item);
    EXPECT_EQ(item->retainCount(), 1u);
    // Not the bar's any more: nothing.
    bar->removeStatusItem(item);
    EXPECT_EQ(item->retainCount(), 1u);
    item->release();
}

}  // namespace
