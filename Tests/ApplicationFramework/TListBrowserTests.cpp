// Browsers of nodes on a real data browser: item notifications reaching
// the nodes and the browser, the keys and clicks that edit and remove, and
// rows dragged and dropped before, into or after other rows.
#include "ListBrowserTestSupport.h"

using namespace listbrowsertests;

namespace listbrowsertests {

BRINDLET_DEFINE_CLASS(RecordingNode, TIconTextListNode)
BRINDLET_DEFINE_CLASS(RecordingListBrowser, TListBrowser)
BRINDLET_DEFINE_CLASS(SkipFirstSource, TListDataSource)

}  // namespace listbrowsertests

// ---- notifications, selection, editing ----

TEST_F(ListBrowserTest, NotificationsReachTheNodeThenTheBrowserWithTheSelection)
{
    MakeBrowser(0, kDataBrowserTextType);
    EXPECT_EQ(browser->CopySelection(), nullptr);
    EXPECT_EQ(browser->GetSingleSelection(), 0u);
    EXPECT_EQ(browser->GetSelection(), nullptr);

    Node(2)->Select();
    EXPECT_EQ(log, (std::vector<std::string>{"Row 2 selected", "Row 2 message 5", "selection 2"}));
    log.clear();
    Node(4)->Select();
    EXPECT_EQ(log, (std::vector<std::string>{"Row 2 deselected", "Row 2 message 6", "selection none", "Row 4 selected",
                                             "Row 4 message 5", "selection 4"}));
    EXPECT_EQ(browser->GetSelection(), Node(4));
    EXPECT_TRUE(Node(4)->IsSelected());
    EXPECT_FALSE(Node(2)->IsSelected());
}

TEST_F(ListBrowserTest, SelectingANodePicksItsOwnRowWhenTheBrowserLeavesNodesOut)
{
    control = MakeControl(kDataBrowserTextType);
    browser = RecordingListBrowser::Create(control, 0);
    EXPECT_EQ(browser->GetDataSource(), nullptr);  // no list source without option 128
    SkipFirstSource* source = SkipFirstSource::Create();
    for (const char* text : {"Hidden", "Shown one", "Shown two"}) {
        RecordingNode* node = RecordingNode::Create(nullptr, text);
        source->Append(node);
        node->Release();
    }
    browser->SetDataSource(source);
    source->Release();
    EXPECT_EQ(browser->CountItems(), 2u);

    // "Shown two" is on row 1 and has ID 3.
    Node(3)->Select();
    EXPECT_EQ(Selected(), (std::vector<DataBrowserItemID>{3}));
    EXPECT_EQ(browser->SelectedRow(), 1u);
    Node(2)->AppendSelection();
    EXPECT_EQ(Selected(), (std::vector<DataBrowserItemID>{2, 3}));
}

TEST_F(ListBrowserTest, ADoubleClickOpensTheControlsEditorOnTheEditColumn)
{
    MakeBrowser(0, kDataBrowserTextType);
    browser->SetEditColumn(kName);
    TestClick(window, WindowPoint(3), Qt::LeftButton, Qt::NoModifier, 2);
    TestRunUntilIdle();
    EXPECT_NE(std::find(log.begin(), log.end(), "Row 3 double-clicked"), log.end());
    DataBrowserItemID item = 0;
    DataBrowserPropertyID property = 0;
    GetDataBrowserEditItem(control, &item, &property);
    EXPECT_EQ(item, 3u);
    EXPECT_EQ(property, kName);
    EXPECT_TRUE(browser->IsEditing());

    // While the control's editor is open, Return is the editor's.
    SetDataBrowserEditText(control, CFSTR("Renamed"));
    SetDataBrowserEditItem(control, kDataBrowserNoItem, 0);
    TestRunUntilIdle();
    EXPECT_FALSE(browser->IsEditing());
    EXPECT_EQ(Node(3)->Name(), "Renamed");
}

TEST_F(ListBrowserTest, ReturnEditsTheFirstSelectedRowInTheEditWindow)
{
    MakeBrowser(0);
    Node(2)->editable = true;
    Node(4)->editable = true;
    Select({4, 2});
    SetKeyboardFocus(window, control, kControlFocusNextPart);
    TestKeyClick(window, Qt::Key_Return);
    TestRunUntilIdle();
    WindowRef edit = GetUserFocusWindow();
    ASSERT_NE(edit, window);
    ControlRef field = nullptr;
    ASSERT_EQ(GetControlByID(edit, &kEditBrowserTextFieldID, &field), noErr);
    EXPECT_EQ(Text(CFRef<CFStringRef>(HIViewCopyText(field)).get()), "Row 2");
    // The field sits over the row's text, right of the icon.
    HIRect fieldFrame = CGRectZero;
    HIViewGetFrame(field, &fieldFrame);
    HIPoint fieldOrigin = fieldFrame.origin;
    HIPointConvert(&fieldOrigin, kHICoordSpaceWindow, edit, kHICoordSpaceScreenPixel, nullptr);
    HIPoint rowOrigin = {18, CGFloat(ControlPoint(2, 0).y)};
    HIPointConvert(&rowOrigin, kHICoordSpaceView, control, kHICoordSpaceScreenPixel, nullptr);
    EXPECT_NEAR(fieldOrigin.x, rowOrigin.x, 8);
    EXPECT_NEAR(fieldOrigin.y, rowOrigin.y, 8);

    HIViewSetText(field, CFSTR("Second row"));
    TestKeyClick(edit, Qt::Key_Return);
    TestRunUntilIdle();
    EXPECT_FALSE(IsValidWindowPtr(edit));
    EXPECT_EQ(log, std::vector<std::string>{"Row 2 edited to Second row"});
    EXPECT_EQ(Node(2)->Name(), "Second row");
}

TEST_F(ListBrowserTest, ASlowSecondClickOnTheSelectedRowEditsUnlessTheMouseMoved)
{
    enum class Move { None, WithinTheRow, OutOfTheControl, OutOfTheWindow };
    struct Row {
        const char* name;
        bool selectedFirst;
        Move moveBetween;
        double wait;
        bool edits;
    };
    const Row rows[] = {
        {"slow click on the selected row", true, Move::None, 1.0, true},
        {"too soon", true, Move::None, 0.5, false},
        {"the mouse moved", true, Move::WithinTheRow, 1.0, false},
        {"the mouse left the control", true, Move::OutOfTheControl, 1.0, false},
        {"the mouse left the window", true, Move::OutOfTheWindow, 1.0, false},
        {"a click on another row", false, Move::None, 1.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The browser's timer runs on the stopped clock.
        Clock::Fake clock(1'700'000'000);
        MakeBrowser(0);
        // Each row's window elsewhere (and away from other tests' windows), so
        // that no click follows another's as a double click.
        const Rect bounds = {100, SInt16(140 + 40 * (&row - rows)), 300, SInt16(460 + 40 * (&row - rows))};
        SetWindowBounds(window, kWindowContentRgn, &bounds);
        TestRunUntilIdle();
        Node(3)->editable = true;
        Select({row.selectedFirst ? 3u : 1u});
        TestClick(window, WindowPoint(3));
        EXPECT_EQ(browser->GetPendingEditItem(), 3u);
        EXPECT_EQ(browser->GetPendingEditTick() > 0, row.selectedFirst);
        if (row.moveBetween == Move::WithinTheRow) {
            OSStatus status = eventNotHandledErr;
            browser->EventMouseMoved(CGPointMake(ControlPoint(3).x + 3, ControlPoint(3).y), status);
        } else if (row.moveBetween == Move::OutOfTheControl) {
            // Where it left is all the control hears: no later event of
            // its own says where the mouse went.
            OSStatus status = eventNotHandledErr;
            browser->EventMouseExited(CGPointMake(-3, ControlPoint(3).y), status);
        } else if (row.moveBetween == Move::OutOfTheWindow) {
            TestMouseMove(window, CGPointMake(-40, -40));
        }
        clock.Advance(row.wait);
        TestRunUntilIdle();
        clock.Advance(0.2);
        TestRunUntilIdle();
        const bool opened = GetUserFocusWindow() != window;
        EXPECT_EQ(opened, row.edits);
        if (opened)
            others.push_back(GetUserFocusWindow());
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
    }
}

// ---- removing ----

TEST_F(ListBrowserTest, TheDeleteKeysAndTheRemoveCommandRemoveExactlyTheSelection)
{
    enum class Input { Backspace, ForwardDelete, RemoveCommand, Method };
    struct Row {
        const char* name;
        TDataBrowserOptions options;
        Input input;
        std::vector<DataBrowserItemID> selection;
        std::vector<std::string> left;
    };
    const Row rows[] = {
        {"Delete, rows apart",
         kDataBrowserOptionDeleteKeyRemoves,
         Input::Backspace,
         {2, 4},
         {"1 Row 1", "2 Row 3", "3 Row 5"}},
        {"forward Delete, first and last",
         kDataBrowserOptionDeleteKeyRemoves,
         Input::ForwardDelete,
         {1, 2, 5},
         {"1 Row 3", "2 Row 4"}},
        {"Delete without the option",
         0,
         Input::Backspace,
         {2, 4},
         {"1 Row 1", "2 Row 2", "3 Row 3", "4 Row 4", "5 Row 5"}},
        {"the remove command", 0, Input::RemoveCommand, {1, 3, 5}, {"1 Row 2", "2 Row 4"}},
        {"all of them", 0, Input::Method, {1, 2, 3, 4, 5}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBrowser(row.options);
        const UInt32 modifications = browser->GetModificationCount();
        Select(row.selection);
        switch (row.input) {
        case Input::Backspace:
        case Input::ForwardDelete:
            SetKeyboardFocus(window, control, kControlFocusNextPart);
            TestKeyClick(window, row.input == Input::Backspace ? Qt::Key_Backspace : Qt::Key_Delete);
            break;
        case Input::RemoveCommand: {
            EventRef event = nullptr;
            ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event), noErr);
            HICommand command{};
            command.commandID = kDataBrowserCommandRemoveItems;
            SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
            SendEventToEventTarget(event, GetControlEventTarget(control));
            ReleaseEvent(event);
            break;
        }
        case Input::Method:
            browser->ClearSelection(true);
            break;
        }
        TestRunUntilIdle();
        EXPECT_EQ(Rows(), row.left);
        EXPECT_EQ(browser->CountItems(), row.left.size());
        const bool removed = row.left.size() < 5;
        EXPECT_EQ(browser->GetModificationCount() - modifications, removed ? row.selection.size() : 0u);
        if (removed) {
            EXPECT_EQ(Selected(), std::vector<DataBrowserItemID>{});
            // Each removed row heard of it, and the browser heard of the
            // selection once.
            for (DataBrowserItemID id : row.selection)
                EXPECT_NE(std::find(log.begin(), log.end(), "Row " + std::to_string(id) + " removed"), log.end());
            EXPECT_EQ(std::count(log.begin(), log.end(), "selection none"), 1);
        }
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
    }
}

TEST_F(ListBrowserTest, ADataBrowserWithoutRemovalKeepsItsItemsOnDelete)
{
    control = MakeControl(kDataBrowserTextType);
    TDataBrowser* plain = TDataBrowser::Create(control, nullptr, kDataBrowserOptionDeleteKeyRemoves);
    EXPECT_EQ(DataBrowserObject(control), plain);
    const DataBrowserItemID items[] = {1, 2, 3};
    ASSERT_EQ(AddDataBrowserItems(control, kDataBrowserNoItem, 3, items, 0), noErr);
    plain->SelectAll();
    EXPECT_EQ(plain->CountSelection(), 3u);
    SetKeyboardFocus(window, control, kControlFocusNextPart);
    TestKeyClick(window, Qt::Key_Backspace);
    TestRunUntilIdle();
    EXPECT_EQ(plain->CountItems(), 3u);
    plain->RemoveSelection();
    EXPECT_EQ(plain->CountSelection(), 0u);
    EXPECT_EQ(plain->CountItems(), 3u);
}

TEST_F(ListBrowserTest, ChangingALongSelectionLooksAtItOnce)
{
    MakeBrowser(0, kDataBrowserCustomType, 3000);
    browser->selectionChanges = 0;
    browser->SelectAll();
    EXPECT_EQ(browser->CountSelection(), 3000u);
    EXPECT_EQ(browser->selectionChanges, 1);
    browser->selectionChanges = 0;
    browser->ClearSelection(true);
    EXPECT_EQ(browser->CountItems(), 0u);
    EXPECT_EQ(browser->GetDataSource()->RowCount(), 0);
    EXPECT_EQ(browser->selectionChanges, 1);
}

// ---- the mouse ----

TEST_F(ListBrowserTest, AMouseUpWhereTheMouseWentDownClicksTheNode)
{
    struct Row {
        const char* name;
        CGFloat dx, dy;
        bool removes;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"same point", 0, 0, false, {"Row 2 down", "Row 2 up", "Row 2 clicked"}},
        {"one unit right", 1, 0, false, {"Row 2 down", "Row 2 up"}},
        {"half a unit down", 0, 0.5, false, {"Row 2 down", "Row 2 up"}},
        {"the node removed itself", 0, 0, true, {"Row 2 down", "Row 2 up"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBrowser(0);
        Node(2)->removeOnMouseDown = row.removes;
        const CGPoint down = ControlPoint(2);
        OSStatus status = eventNotHandledErr;
        browser->EventMouseDown(down, status);
        browser->EventMouseUp(CGPointMake(down.x + row.dx, down.y + row.dy), status);
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(status, eventNotHandledErr);
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
        log.clear();
    }
}

// ---- dragging rows ----

TEST_F(ListBrowserTest, ADropGoesBeforeIntoOrAfterARowByWhereItIs)
{
    MakeBrowser(kDataBrowserOptionDragRows, kDataBrowserCustomType, 7);
    Node(2)->expandable = true;
    TestRunUntilIdle();
    struct Row {
        DataBrowserItemID item;
        CGFloat dy;  // below the row's top; rows are 20 high
        SInt16 part;
    };
    const Row rows[] = {
        {2, 0, kDataBrowserTrackingBefore},   {2, 4.5, kDataBrowserTrackingBefore},
        {2, 5, kDataBrowserTrackingInto},     {2, 10, kDataBrowserTrackingInto},
        {2, 15, kDataBrowserTrackingInto},    {2, 15.5, kDataBrowserTrackingAfter},
        {2, 19.5, kDataBrowserTrackingAfter}, {4, 0, kDataBrowserTrackingBefore},
        {4, 9.5, kDataBrowserTrackingBefore}, {4, 10, kDataBrowserTrackingAfter},
        {4, 19.5, kDataBrowserTrackingAfter},
    };
    // Row 7 may go anywhere among rows 1 to 5.
    TDrag* drag = DragOfNodes({Node(7)});
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.item) + " at " + std::to_string(row.dy));
        browser->HandleTrackingDrag(row.item, drag, ControlPoint(row.item, row.dy));
        EXPECT_EQ(Node(row.item)->GetTrackingPart(), row.part);
        EXPECT_EQ(browser->GetTrackingNode(), Node(row.item));
        EXPECT_EQ(browser->GetTrackingPart(), row.part);
    }
    browser->HandleTrackingDrag(0, drag, CGPointMake(5, 170));
    EXPECT_EQ(browser->GetTrackingNode(), nullptr);
    EXPECT_EQ(browser->GetTrackingPart(), kDataBrowserTrackingNone);
    drag->Release();
}

TEST_F(ListBrowserTest, ADropThatWouldLeaveTheOrderAsItIsIsRefused)
{
    MakeBrowser(kDataBrowserOptionDragRows);
    WindowRef otherWindow = nullptr;
    ControlRef otherControl = MakeControl(kDataBrowserCustomType, &otherWindow);
    others.push_back(otherWindow);
    TListBrowser* other =
        TListBrowser::Create(otherControl, nullptr, kDataBrowserOptionDragRows | kDataBrowserOptionListSource);
    RecordingNode* stranger = RecordingNode::Create(nullptr, "Elsewhere");
    other->Append(stranger);
    stranger->Release();
    other->Reload();

    SInt32 local = 7;
    struct Row {
        const char* name;
        SInt16 part;
        std::vector<TBrowserNode*> dragged;
        bool accepted;
    };
    const Row rows[] = {
        {"the next row after", kDataBrowserTrackingAfter, {Node(4)}, false},
        {"the row before, before", kDataBrowserTrackingBefore, {Node(2)}, false},
        {"the row before, after", kDataBrowserTrackingAfter, {Node(2)}, true},
        {"the next row, before", kDataBrowserTrackingBefore, {Node(4)}, true},
        {"a row further off", kDataBrowserTrackingAfter, {Node(1)}, true},
        {"the row itself", kDataBrowserTrackingAfter, {Node(3)}, false},
        {"one of two unchanged", kDataBrowserTrackingAfter, {Node(1), Node(4)}, false},
        {"a row of another browser", kDataBrowserTrackingAfter, {stranger}, false},
        {"a reference that is no node", kDataBrowserTrackingAfter, {reinterpret_cast<TBrowserNode*>(&local)}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node(3)->SetTrackingPart(row.part);
        TDrag* drag = DragOfNodes(row.dragged);
        EXPECT_EQ(Node(3)->HandleAcceptDrag(drag), row.accepted);
        drag->Release();
    }

    // A 'NODE' flavour of another size is not read as a reference.
    TDrag* odd = TDrag::Create();
    const UInt32 shortReference = 1;
    odd->AddFlavor(1, kBrowserNodeFlavor, &shortReference, sizeof shortReference);
    Node(3)->SetTrackingPart(kDataBrowserTrackingAfter);
    EXPECT_FALSE(Node(3)->HandleAcceptDrag(odd));
    EXPECT_EQ(BrowserNodeFromDrag(odd, 1), nullptr);
    odd->Release();

    // Rows cannot be arranged on a node that forbids it, nor in a browser
    // that does not drag rows.
    TDrag* drag = DragOfNodes({Node(1)});
    Node(3)->SetAllowsArranging(false);
    EXPECT_FALSE(Node(3)->HandleAcceptDrag(drag));
    Node(3)->SetAllowsArranging(true);
    browser->SetOptions(0);
    EXPECT_FALSE(Node(3)->HandleAcceptDrag(drag));
    drag->Release();
}

TEST_F(ListBrowserTest, DraggedRowsMoveToTheDropAndStaySelected)
{
    struct Row {
        const char* name;
        std::vector<DataBrowserItemID> selection;
        DataBrowserItemID press;
        DataBrowserItemID target;
        CGFloat dy;
        std::vector<std::string> order;
        std::vector<DataBrowserItemID> selectedAfter;
    };
    const Row rows[] = {
        {"three rows after the last",
         {1, 2, 3},
         2,
         5,
         15,
         {"1 Row 4", "2 Row 5", "3 Row 1", "4 Row 2", "5 Row 3"},
         {3, 4, 5}},
        {"two rows apart before the first",
         {3, 5},
         3,
         1,
         3,
         {"1 Row 3", "2 Row 5", "3 Row 1", "4 Row 2", "5 Row 4"},
         {1, 2}},
        {"one row just after the next", {1}, 1, 2, 15, {"1 Row 2", "2 Row 1", "3 Row 3", "4 Row 4", "5 Row 5"}, {2}},
        {"one row where it is", {2}, 2, 3, 3, {"1 Row 1", "2 Row 2", "3 Row 3", "4 Row 4", "5 Row 5"}, {2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBrowser(kDataBrowserOptionDragRows);
        Select(row.selection);
        const HIPoint start = WindowPoint(row.press);
        {
            TestDragScript script({GlobalPoint(row.press, 2), GlobalPoint(row.target, row.dy)});
            TestMousePress(window, start);
            TestMouseMove(window, {start.x, start.y + 8});
            TestMouseRelease(window, {start.x, start.y + 8});
            TestRunUntilIdle();
        }
        // One image, made once every row was in the drag.
        EXPECT_EQ(browser->dragImageItemCounts, std::vector<UInt16>{UInt16(row.selection.size())});
        EXPECT_EQ(Rows(), row.order);
        EXPECT_EQ(Selected(), row.selectedAfter);
        EXPECT_EQ(browser->CountItems(), 5u);
        const bool moved = row.order.front() != "1 Row 1" || row.order[1] != "2 Row 2";
        EXPECT_EQ(
            std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.ends_with(" moved"); }),
            moved ? 1 : 0);
        EXPECT_EQ(browser->GetTrackingNode(), nullptr);
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
        log.clear();
    }
}
