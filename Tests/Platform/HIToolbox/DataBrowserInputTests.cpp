// The data browser and the user: contextual clicks and their menus, and
// the scroll bars of a list longer or wider than its view.
#include "HIToolboxTestSupport.h"

#include <HIToolbox/DataBrowser.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/Menus.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreGraphics/CGImageQt.h>

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DataBrowserPropertyID kName = FourCC("name");
constexpr MenuCommand kFirstCommand = FourCC("one "), kSecondCommand = FourCC("two ");

// What the callbacks saw.
struct Seen {
    std::vector<std::vector<DataBrowserItemID>> menusAsked;  // the selection each time
    std::vector<std::string> choices;                        // "type menuID item"
    std::vector<MenuCommand> commands;                       // what reached the application
};
Seen* gSeen = nullptr;

std::vector<DataBrowserItemID> SelectionOf(ControlRef browser)
{
    std::vector<DataBrowserItemID> out;
    ForEachDataBrowserItem(
        browser, kDataBrowserNoItem, true, kDataBrowserItemIsSelected,
        [](DataBrowserItemID item, DataBrowserItemState, void* data) {
            static_cast<std::vector<DataBrowserItemID>*>(data)->push_back(item);
        },
        &out);
    return out;
}

OSStatus RowText(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                 Boolean setValue)
{
    if (setValue || property != kName)
        return errDataBrowserPropertyNotSupported;
    CFRef<CFStringRef> text(CFStringCreateWithUTF8("Row " + std::to_string(item)));
    return SetDataBrowserItemDataText(data, text);
}

void GetMenu(ControlRef browser, MenuRef* menu, UInt32* helpType, CFStringRef*, AEDesc*)
{
    gSeen->menusAsked.push_back(SelectionOf(browser));
    *helpType = kCMHelpItemNoHelp;
    CreateNewMenu(300, 0, menu);
    AppendMenuItemTextWithCFString(*menu, CFSTR("First"), 0, kFirstCommand, nullptr);
    AppendMenuItemTextWithCFString(*menu, CFSTR("Second"), 0, kSecondCommand, nullptr);
}

void SelectMenu(ControlRef, MenuRef menu, UInt32 selectionType, MenuID menuID, MenuItemIndex item)
{
    gSeen->choices.push_back(std::to_string(selectionType) + " " + std::to_string(menuID) + " " + std::to_string(item));
    ReleaseMenu(menu);
}

class ScriptedChoices {
public:
    explicit ScriptedChoices(MenuTestChooser chooser) { MenuTestSetChooser(std::move(chooser)); }
    ~ScriptedChoices() { MenuTestSetChooser(nullptr); }
    ScriptedChoices(const ScriptedChoices&) = delete;
    ScriptedChoices& operator=(const ScriptedChoices&) = delete;
};

// A shown window with a browser 300 × 180 of one text column (`width`
// wide) and `rows` rows of 20 (items 1…rows), no header.
class DataBrowserInputTest : public ::testing::Test {
protected:
    void Make(int rows, UInt16 width = 280, bool menus = true, bool selectCallback = true)
    {
        const Rect bounds = {100, 100, 300, 420};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
        const Rect frame = {10, 10, 190, 310};
        ASSERT_EQ(CreateDataBrowserControl(window, &frame, kDataBrowserListView, &browser), noErr);
        DataBrowserListViewColumnDesc desc{};
        desc.propertyDesc = {kName, kDataBrowserTextType, 0};
        desc.headerBtnDesc.version = kDataBrowserListViewLatestHeaderDesc;
        desc.headerBtnDesc.minimumWidth = width;
        desc.headerBtnDesc.maximumWidth = width;
        ASSERT_EQ(AddDataBrowserListViewColumn(browser, &desc, kDataBrowserListViewAppendColumn), noErr);
        SetDataBrowserListViewHeaderBtnHeight(browser, 0);
        SetDataBrowserTableViewRowHeight(browser, 20);
        DataBrowserCallbacks callbacks;
        InitDataBrowserCallbacks(&callbacks);
        callbacks.u.v1.itemDataCallback = RowText;
        if (menus) {
            callbacks.u.v1.getContextualMenuCallback = GetMenu;
            if (selectCallback)
                callbacks.u.v1.selectContextualMenuCallback = SelectMenu;
        }
        ASSERT_EQ(SetDataBrowserCallbacks(browser, &callbacks), noErr);
        std::vector<DataBrowserItemID> items;
        for (int i = 1; i <= rows; ++i)
            items.push_back(DataBrowserItemID(i));
        ASSERT_EQ(AddDataBrowserItems(browser, kDataBrowserNoItem, items.size(), items.data(), 0), noErr);
        ShowWindow(window);
        TestRunUntilIdle();
    }
    void SetUp() override
    {
        gSeen = &seen;
        handlers.Install(GetApplicationEventTarget(), {{kEventClassCommand, kEventCommandProcess}}, [](EventRef e) {
            HICommand command = {};
            GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
            gSeen->commands.push_back(command.commandID);
            return noErr;
        });
    }
    void TearDown() override
    {
        if (window)
            DisposeWindow(window);
        TestRunUntilIdle();
        gSeen = nullptr;
    }

    // The middle of the item's row, in window coordinates.
    HIPoint RowPoint(DataBrowserItemID item)
    {
        Rect r = {};
        EXPECT_EQ(GetDataBrowserItemPartBounds(browser, item, kName, kDataBrowserPropertyEnclosingPart, &r), noErr);
        HIPoint point = {CGFloat(r.left + r.right) / 2, CGFloat(r.top + r.bottom) / 2};
        HIViewConvertPoint(&point, browser, nullptr);
        return point;
    }

    // The browser's scroll bar of that orientation, shown or not; nil when
    // it has none.
    HIViewRef Bar(bool vertical)
    {
        for (HIViewRef at = HIViewGetFirstSubview(browser); at; at = HIViewGetNextView(at)) {
            ControlKind kind = {};
            GetControlKind(at, &kind);
            HIRect frame = {};
            HIViewGetFrame(at, &frame);
            if (kind.kind == kControlKindScrollBar && (frame.size.height > frame.size.width) == vertical)
                return at;
        }
        return nullptr;
    }
    bool Shows(bool vertical)
    {
        HIViewRef bar = Bar(vertical);
        return bar && HIViewIsVisible(bar);
    }
    UInt32 Top()
    {
        UInt32 top = 0, left = 0;
        GetDataBrowserScrollPosition(browser, &top, &left);
        return top;
    }

    Seen seen;
    Handlers handlers;
    WindowRef window = nullptr;
    ControlRef browser = nullptr;
};

}  // namespace

// ---- contextual menus ----

TEST_F(DataBrowserInputTest, AContextualClickSelectsItsRowAndHandsTheChoiceToTheSelectCallback)
{
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        std::vector<DataBrowserItemID> selectedBefore;
        DataBrowserItemID clicked;  // 0: below the rows
        MenuItemIndex chosen;       // 0: dismissed
        std::vector<DataBrowserItemID> selectedForTheMenu;
        std::string choice;
    };
    const Case cases[] = {
        {"secondary click on another row", Qt::RightButton, Qt::NoModifier, {4}, 2, 1, {2}, "1 300 1"},
        {"control-click (Meta)", Qt::LeftButton, Qt::MetaModifier, {4}, 3, 2, {3}, "1 300 2"},
        {"on a row of the selection", Qt::RightButton, Qt::NoModifier, {2, 4}, 4, 1, {2, 4}, "1 300 1"},
        {"dismissed", Qt::RightButton, Qt::NoModifier, {5}, 2, 0, {2}, "0 0 0"},
        {"below the rows", Qt::RightButton, Qt::NoModifier, {1}, 0, 0, {}, "0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(5);
        SetDataBrowserSelectedItems(browser, c.selectedBefore.size(), c.selectedBefore.data(), kDataBrowserItemsAssign);
        std::vector<std::string> shown;
        ScriptedChoices choices([&](MenuRef menu, QMenu*) {
            shown.push_back(std::to_string(CountMenuItems(menu)) + " items");
            return c.chosen;
        });
        const HIPoint at = c.clicked ? RowPoint(c.clicked) : CGPointMake(150, 170);
        TestClick(window, at, c.button, c.modifiers);
        TestRunUntilIdle();
        EXPECT_EQ(seen.menusAsked, std::vector<std::vector<DataBrowserItemID>>{c.selectedForTheMenu});
        EXPECT_EQ(shown, std::vector<std::string>{"2 items"});
        EXPECT_EQ(seen.choices, std::vector<std::string>{c.choice});
        // The select callback sends the command: the menu sent none.
        EXPECT_EQ(seen.commands, std::vector<MenuCommand>{});
        EXPECT_EQ(SelectionOf(browser), c.selectedForTheMenu);
        DisposeWindow(window);
        window = nullptr;
        seen = Seen{};
        TestRunUntilIdle();
    }
}

TEST_F(DataBrowserInputTest, WithoutASelectCallbackTheMenuSendsTheCommandAndWithoutAMenuItIsAClick)
{
    {
        SCOPED_TRACE("no select callback");
        Make(5, 280, true, false);
        ScriptedChoices choices([](MenuRef, QMenu*) { return MenuItemIndex(2); });
        TestClick(window, RowPoint(3), Qt::RightButton);
        TestRunUntilIdle();
        EXPECT_EQ(seen.commands, std::vector<MenuCommand>{kSecondCommand});
        EXPECT_EQ(SelectionOf(browser), std::vector<DataBrowserItemID>{3});
        DisposeWindow(window);
        window = nullptr;
        seen = Seen{};
    }
    {
        SCOPED_TRACE("no get-contextual-menu callback: an ordinary click");
        Make(5, 280, false);
        bool menuShown = false;
        ScriptedChoices choices([&](MenuRef, QMenu*) {
            menuShown = true;
            return MenuItemIndex(0);
        });
        TestClick(window, RowPoint(3), Qt::RightButton);
        TestRunUntilIdle();
        EXPECT_FALSE(menuShown);
        EXPECT_EQ(SelectionOf(browser), std::vector<DataBrowserItemID>{3});
    }
}

// ---- scroll bars ----

TEST_F(DataBrowserInputTest, ScrollBarsShowWhileTheContentOverflows)
{
    struct Case {
        const char* what;
        int rows;
        UInt16 width;
        bool allowed;
        bool vertical, horizontal;
    };
    // The view is 300 × 180: nine rows of 20 fit, and a column of 300.
    const Case cases[] = {
        {"a list that fits", 9, 280, true, false, false},
        {"200 rows", 200, 280, true, true, false},
        {"a wide column", 5, 600, true, false, true},
        {"both", 200, 600, true, true, true},
        {"a column that fits only beside no bar", 200, 300, true, true, true},
        {"scroll bars turned off", 200, 600, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.rows, c.width);
        if (!c.allowed)
            SetDataBrowserHasScrollBars(browser, false, false);
        EXPECT_EQ(Shows(true), c.vertical);
        EXPECT_EQ(Shows(false), c.horizontal);
        DisposeWindow(window);
        window = nullptr;
    }
    // Rows that go make the bar go with them.
    Make(200);
    ASSERT_TRUE(Shows(true));
    RemoveDataBrowserItems(browser, kDataBrowserNoItem, 0, nullptr, 0);
    EXPECT_FALSE(Shows(true));
}

TEST_F(DataBrowserInputTest, TheThumbTheWheelAndTheScrollCallsAgree)
{
    Make(200);
    HIViewRef bar = Bar(true);
    ASSERT_TRUE(bar && HIViewIsVisible(bar));
    HIRect frame = {};
    HIViewGetFrame(bar, &frame);
    // 200 rows of 20 in 180: the content scrolls 3,820.
    EXPECT_EQ(GetControl32BitMaximum(bar), 4000 - 180);
    EXPECT_EQ(GetControlViewSize(bar), 180);

    // The thumb dragged to the end of its track shows the last row.
    HIPoint thumb = {frame.size.width / 2, 0};
    while (thumb.y < frame.size.height && HIViewTestPart(bar, &thumb) != kControlIndicatorPart)
        ++thumb.y;
    ASSERT_LT(thumb.y, frame.size.height) << "no thumb";
    thumb.y += 2;
    HIPoint start = thumb, end = {thumb.x, frame.size.height + 40};
    HIViewConvertPoint(&start, bar, nullptr);
    HIViewConvertPoint(&end, bar, nullptr);
    TestMousePress(window, start);
    TestMouseMove(window, CGPointMake(start.x, start.y + 50));
    TestMouseMove(window, end);
    TestMouseRelease(window, end);
    TestRunUntilIdle();
    EXPECT_EQ(Top(), 3820u);
    EXPECT_EQ(GetControl32BitValue(bar), 3820);
    Rect last = {};
    ASSERT_EQ(GetDataBrowserItemPartBounds(browser, 200, kName, kDataBrowserPropertyEnclosingPart, &last), noErr);
    EXPECT_EQ(last.bottom, 180) << "the last row ends where the view does";

    // The wheel moves the bar, and the scroll calls too.
    TestWheel(window, RowPoint(195), 2);
    TestRunUntilIdle();
    EXPECT_EQ(Top(), 3820u - 2 * 3 * 20);
    EXPECT_EQ(GetControl32BitValue(bar), SInt32(Top()));
    SetDataBrowserScrollPosition(browser, 100, 0);
    EXPECT_EQ(GetControl32BitValue(bar), 100);
    // A click on the track below the thumb pages down by a view.
    HIPoint page = {frame.size.width / 2, frame.size.height - 30};
    ASSERT_EQ(HIViewTestPart(bar, &page), kControlPageDownPart);
    HIViewConvertPoint(&page, bar, nullptr);
    TestClick(window, page);
    TestRunUntilIdle();
    EXPECT_EQ(Top(), 100u + 180u);
    EXPECT_EQ(SelectionOf(browser), std::vector<DataBrowserItemID>{}) << "a click on the bar is no click on a row";

    if (const char* folder = std::getenv("BRINDLET_SCREENSHOT_DIR")) {
        HIWindowInvalidate(window);
        TestRunUntilIdle();
        CFRef<CGImageRef> image(HIWindowCopyContentImage(window));
        CGImageGetQImage(image).save(QString::fromUtf8(folder) + QStringLiteral("/databrowser-scrolled.png"));
    }
}
