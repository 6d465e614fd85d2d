#pragma once

// What the list browser's tests share: rows and a browser that write down
// what reaches them, and a shown window with a list browser of five rows.

#include "FrameworkTestSupport.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <ApplicationFramework/Classes/TListBrowserUnit.h>
#include <Units/Classes/TArchiverUnit.h>

#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/DragTesting.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/Menus.h>
#include <HIToolbox/Nibs.h>
#include <Support/Clock.h>
#include <Support/Diagnostics.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace listbrowsertests {

constexpr DataBrowserPropertyID kName = FourCC("TEXT");

inline std::vector<std::string>* gLog = nullptr;

inline void Log(const std::string& line)
{
    if (gLog != nullptr)
        gLog->push_back(line);
}

inline std::string Text(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : "(nil)";
}

// A row that writes down what reaches it.
class RecordingNode : public TIconTextListNode {
    BRINDLET_CLASS(RecordingNode, TIconTextListNode)

public:
    bool expandable = false;
    bool editable = false;
    bool removeOnMouseDown = false;

    static RecordingNode* Create(TBrowserDataSource* source, const std::string& text)
    {
        RecordingNode* node = Make<RecordingNode>(source);
        CFRef<CFStringRef> name(CFStringCreateWithUTF8(text));
        node->SetText(name);
        return node;
    }

    std::string Name() { return Text(GetText()); }

    bool IsExpandable() override { return expandable; }
    void HandleSelected() override { Log(Name() + " selected"); }
    void HandleDeselected() override { Log(Name() + " deselected"); }
    void HandleDoubleClicked() override { Log(Name() + " double-clicked"); }
    void HandleRemoved() override { Log(Name() + " removed"); }
    void HandleMoved() override { Log(Name() + " moved"); }
    using TIconTextListNode::HandleNotification;
    void HandleNotification(DataBrowserItemNotification message) override
    {
        Log(Name() + " message " + std::to_string(message));
    }
    void HandleMouseDown(CGPoint) override
    {
        Log(Name() + " down");
        if (removeOnMouseDown)
            Remove();
    }
    void HandleMouseUp(CGPoint) override { Log(Name() + " up"); }
    void HandleMouseClicked(CGPoint) override { Log(Name() + " clicked"); }
    bool EditItemText(CFStringRef& text, DataBrowserPropertyID& column, CGFloat& width, CGPoint& anchor) override
    {
        if (!editable)
            return false;
        column = kName;
        text = GetText() != nullptr ? CFStringCreateCopy(nullptr, GetText()) : nullptr;
        (void)width;
        (void)anchor;
        return true;
    }
    MenuRef HandleContextualMenu() override
    {
        MenuRef menu = nullptr;
        CreateNewMenu(300, 0, &menu);
        CFRef<CFStringRef> title(CFStringCreateWithUTF8("Rename " + Name()));
        AppendMenuItemTextWithCFString(menu, title, 0, FourCC("rnam"), nullptr);
        return menu;
    }
    void HandleContextualMenuSelection(MenuRef, MenuID, MenuItemIndex item) override
    {
        Log(Name() + " menu item " + std::to_string(item));
    }
    bool handlesCommands = false;
    void ProcessCommand(const HICommand& command, OSStatus& result) override
    {
        Log(Name() + " command " + FCCToString(command.commandID).ToString());
        if (handlesCommands)
            result = noErr;
    }
    void HandleContainerOpened() override { Log(Name() + " opened"); }
    void HandleContainerClosed() override { Log(Name() + " closed"); }
    void HandleEditedText(CFStringRef text) override
    {
        Log(Name() + " edited to " + Text(text));
        Inherited::HandleEditedText(text);
    }

protected:
    RecordingNode() = default;
};

// A list browser that writes down its selection and its drag images.
class RecordingListBrowser : public TListBrowser {
    BRINDLET_CLASS(RecordingListBrowser, TListBrowser)

public:
    std::vector<UInt16> dragImageItemCounts;
    int selectionChanges = 0;
    std::vector<std::pair<UInt32, UInt32>> heights;
    std::vector<UInt32> focusValues;

    static RecordingListBrowser* Create(ControlRef control, TDataBrowserOptions options)
    {
        return static_cast<RecordingListBrowser*>(CreateWithClass(StaticClass(), control, nullptr, options));
    }

    void HandleSelectionChanged(TTypeArray* selection) override
    {
        ++selectionChanges;
        std::string line = "selection";
        if (selection == nullptr)
            line += " none";
        for (SInt32 i = 0; selection != nullptr && i < selection->Count(); ++i)
            line += " " + std::to_string(DataBrowserSelectionItem(selection, i));
        Log(line);
    }
    void HandleHeightChanged(UInt32 oldHeight, UInt32 newHeight) override
    {
        heights.emplace_back(oldHeight, newHeight);
    }
    void HandleFocusMenuItem(UInt32 value) override { focusValues.push_back(value); }
    void CreateDragImage(DataBrowserItemID item, DragRef drag) override
    {
        UInt16 count = 0;
        CountDragItems(drag, &count);
        dragImageItemCounts.push_back(count);
        Inherited::CreateDragImage(item, drag);
    }

protected:
    RecordingListBrowser() = default;
};

// A list source that leaves the first node out of its browsers.
class SkipFirstSource : public TListDataSource {
    BRINDLET_CLASS(SkipFirstSource, TListDataSource)

public:
    static SkipFirstSource* Create() { return CreateInstance<SkipFirstSource>(); }
    bool FilterNode(TBrowserNode* node, TDataBrowser*) override { return node != GetValue(0); }

protected:
    SkipFirstSource() = default;
};

// A shown window with a list browser of five rows "Row 1" … "Row 5" in
// one column (kName), 20 units high, no header.
class ListBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog = &log;
        ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
        savedNib = ApplicationNib;
        ApplicationNib = nib;
    }
    void TearDown() override
    {
        if (window != nullptr)
            DisposeWindow(window);
        for (WindowRef other : others)
            DisposeWindow(other);
        TestRunUntilIdle();
        ApplicationNib = savedNib;
        DisposeNibReference(nib);
        gLog = nullptr;
    }

    // A browser control in a new shown window, with one column of `type`.
    ControlRef MakeControl(DataBrowserPropertyType type, WindowRef* into = nullptr)
    {
        const Rect bounds = {100, 100, 300, 420};
        WindowRef w = nullptr;
        EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &w), noErr);
        const Rect frame = {10, 10, 190, 310};
        ControlRef control = nullptr;
        EXPECT_EQ(CreateDataBrowserControl(w, &frame, kDataBrowserListView, &control), noErr);
        CFRef<CFStringRef> title(CFStringCreateWithUTF8("Name"));
        DataBrowserListViewColumnDesc desc{};
        desc.propertyDesc = {kName, type, kDataBrowserPropertyIsMutable};
        desc.headerBtnDesc.version = kDataBrowserListViewLatestHeaderDesc;
        desc.headerBtnDesc.minimumWidth = 300;
        desc.headerBtnDesc.maximumWidth = 300;
        desc.headerBtnDesc.titleString = title;
        EXPECT_EQ(AddDataBrowserListViewColumn(control, &desc, kDataBrowserListViewAppendColumn), noErr);
        SetDataBrowserListViewHeaderBtnHeight(control, 0);
        SetDataBrowserTableViewRowHeight(control, 20);
        ShowWindow(w);
        if (into != nullptr)
            *into = w;
        else
            window = w;
        return control;
    }

    void MakeBrowser(TDataBrowserOptions options, DataBrowserPropertyType type = kDataBrowserCustomType, int rows = 5)
    {
        control = MakeControl(type);
        browser = RecordingListBrowser::Create(control, options | kDataBrowserOptionListSource);
        ASSERT_NE(browser->GetDataSource(), nullptr);
        browser->SetDragColumn(kName);
        for (int i = 1; i <= rows; ++i) {
            RecordingNode* node = RecordingNode::Create(nullptr, "Row " + std::to_string(i));
            browser->Append(node);
            node->Release();
        }
        browser->Reload();
        TestRunUntilIdle();
        log.clear();
    }

    RecordingNode* Node(DataBrowserItemID id)
    {
        return static_cast<RecordingNode*>(browser->GetDataSource()->GetNode(id));
    }

    // The rows' texts in list order, each with its ID.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        TListDataSource* source = browser->GetDataSource();
        for (SInt32 i = 0; i < source->RowCount(); ++i) {
            RecordingNode* node = static_cast<RecordingNode*>(source->GetValue(i));
            rows.push_back(std::to_string(node->GetID()) + " " + node->Name());
        }
        return rows;
    }

    std::vector<DataBrowserItemID> Selected()
    {
        std::vector<DataBrowserItemID> out;
        TTypeArray* selection = browser->CopySelection();
        for (SInt32 i = 0; selection != nullptr && i < selection->Count(); ++i)
            out.push_back(DataBrowserSelectionItem(selection, i));
        if (selection != nullptr)
            selection->Release();
        return out;
    }

    void Select(std::vector<DataBrowserItemID> items)
    {
        SetDataBrowserSelectedItems(control, items.size(), items.data(), kDataBrowserItemsAssign);
        TestRunUntilIdle();
        log.clear();
    }

    // A point of the item's row (its first column): `dy` below the row's top
    // (negative: the middle), in the control's and in the window's space.
    CGPoint ControlPoint(DataBrowserItemID item, CGFloat dy = -1)
    {
        Rect r{};
        EXPECT_EQ(GetDataBrowserItemPartBounds(control, item, kName, kDataBrowserPropertyEnclosingPart, &r), noErr);
        return CGPointMake((r.left + r.right) / 2.0, dy < 0 ? (r.top + r.bottom) / 2.0 : r.top + dy);
    }
    HIPoint WindowPoint(DataBrowserItemID item, CGFloat dy = -1)
    {
        HIPoint point = ControlPoint(item, dy);
        HIViewConvertPoint(&point, control, nullptr);
        return point;
    }
    HIPoint GlobalPoint(DataBrowserItemID item, CGFloat dy = -1)
    {
        HIPoint point = WindowPoint(item, dy);
        HIPointConvert(&point, kHICoordSpaceWindow, window, kHICoordSpaceScreenPixel, nullptr);
        return point;
    }

    FrameworkScope scope;
    IBNibRef nib = nullptr;
    IBNibRef savedNib = nullptr;
    std::vector<std::string> log;
    WindowRef window = nullptr;
    std::vector<WindowRef> others;
    ControlRef control = nullptr;
    RecordingListBrowser* browser = nullptr;
};

// A drag such as a browser makes, carrying these nodes' references.
inline TDrag* DragOfNodes(const std::vector<TBrowserNode*>& nodes)
{
    TDrag* drag = TDrag::Create();
    DragItemRef item = 1;
    for (TBrowserNode* node : nodes) {
        drag->AddFlavor(item, kBrowserNodeFlavor, &node, sizeof node);
        ++item;
    }
    return drag;
}

}  // namespace listbrowsertests
