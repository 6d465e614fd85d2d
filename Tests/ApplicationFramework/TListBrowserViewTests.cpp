// Browsers of nodes on a real data browser: archives of lists, what a list
// of rows shows and how high it is, focus and contextual menus, rows
// inserted where a drag tracks, and container nodes.
#include "ListBrowserTestSupport.h"

using namespace listbrowsertests;
// ---- archives ----

TEST_F(ListBrowserTest, NodesArchiveTheirStateAndTextAndReadThemBack)
{
    TBrowserNode* fresh = TBrowserNode::Create(nullptr);
    TArchiver* archive = fresh->CopyArchive();
    EXPECT_FALSE(archive->GetBooleanValue("system.open"));
    EXPECT_TRUE(archive->ContainsKey("system.open"));
    EXPECT_EQ(archive->GetStringValue("system.type").ToString(), "????");
    EXPECT_EQ(archive->GetStringValue("system.class").ToString(), "TBrowserNode");
    archive->Release();
    fresh->Release();

    TListDataSource* source = TListDataSource::Create();
    const std::vector<std::string> texts = {"Première ligne", std::string(300, 'x'), ""};
    IconRef icon = nullptr;
    GetIconRef(0, kSystemIconsCreator, kGenericFolderIcon, &icon);
    for (size_t i = 0; i < texts.size(); ++i) {
        TIconTextListNode* node = TIconTextListNode::Create(nullptr);
        CFRef<CFStringRef> text(CFStringCreateWithUTF8(texts[i]));
        node->SetText(text);
        node->SetIcon(icon);
        node->SetType(FCC("ro" + std::to_string(i) + "!"));
        node->SetOpen(i == 1);
        source->Append(node);
        node->Release();
    }
    ReleaseIconRef(icon);
    TArchiver* archiver = source->CopyArchive();
    source->Release();
    ASSERT_EQ(archiver->Limit(), 2);
    EXPECT_EQ(archiver->GetStringValue("system.class").ToString(), "TListDataSource");
    EXPECT_EQ(Text(static_cast<CFStringRef>(archiver->GetValue("/system.objects/0/node.text"))), texts[0]);
    EXPECT_EQ(Text(static_cast<CFStringRef>(archiver->GetValue("/system.objects/1/node.text"))), texts[1]);
    EXPECT_EQ(archiver->GetStringValue("/system.objects/1/system.class").ToString(), "TIconTextListNode");
    EXPECT_EQ(archiver->GetStringValue("/system.objects/2/system.type").ToString(), "ro2!");

    // Through a file and back.
    ScratchFolder folder;
    const std::string path = folder.Path() + "/list.plist";
    FSRef file{};
    folder.Write("list.plist", "");
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr), noErr);
    ASSERT_EQ(archiver->Save(file), 0);
    archiver->Release();
    TArchiver* loaded = TArchiver::CreateWithFile(file);
    ASSERT_EQ(loaded->Load(), 0);
    TListDataSource* copy = AllocateFromArchiveAs<TListDataSource>(loaded, nullptr);
    loaded->Release();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->RowCount(), 3);
    for (SInt32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TIconTextListNode* node = static_cast<TIconTextListNode*>(copy->GetValue(i));
        ASSERT_TRUE(MemberOfClass(node, TIconTextListNode::StaticClass()));
        EXPECT_EQ(Text(node->GetText()), texts[size_t(i)]);
        EXPECT_EQ(node->GetIcon(), nullptr);
        EXPECT_EQ(node->GetDataSource(), copy);
        EXPECT_EQ(node->IsOpen(), i == 1);
        EXPECT_EQ(FCCToString(node->GetType()).ToString(), "ro" + std::to_string(i) + "!");
        EXPECT_EQ(node->GetRetainCount(), 1);
    }
    copy->Release();
}

// ---- the look ----

TEST_F(ListBrowserTest, AListOfIconAndTextRowsShowsItsSelection)
{
    MakeBrowser(kDataBrowserOptionTintedBackground);
    IconRef folder = nullptr;
    GetIconRef(0, kSystemIconsCreator, kGenericFolderIcon, &folder);
    for (DataBrowserItemID id : {1u, 3u, 5u})
        Node(id)->SetIcon(folder);
    ReleaseIconRef(folder);
    Node(2)->Select();
    TestRunUntilIdle();
    CFRef<CGImageRef> image(IBCopyWindowImage(window));
    ASSERT_TRUE(image);
    const QImage pixels = CGImageGetQImage(image);
    pixels.save("/tmp/brindlet-list-browser.png");
    auto at = [&](DataBrowserItemID item, CGFloat x) {
        HIPoint p = WindowPoint(item);
        return pixels.pixelColor(int(x), int(p.y));
    };
    // The selected row is in the highlight colour across, the others on the tint.
    const QColor selected = at(2, 250);
    EXPECT_GT(selected.blue(), selected.red() + 40) << selected.name().toStdString();
    const QColor tint = at(4, 250);
    EXPECT_EQ(tint.name().toStdString(), QColor::fromRgbF(0.795010f, 0.839292f, 0.878233f).name().toStdString());
    // Text is drawn: dark pixels on a plain row, white ones on the selected.
    auto count = [&](DataBrowserItemID item, auto predicate) {
        const HIPoint p = WindowPoint(item);
        int n = 0;
        for (int x = 40; x < 120; ++x)
            for (int y = int(p.y) - 6; y <= int(p.y) + 6; ++y)
                n += predicate(pixels.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(4, [](QColor c) { return c.lightness() < 80; }), 10);
    EXPECT_GT(count(2, [](QColor c) { return c.lightness() > 240; }), 10);
    // The icon rows have the icon where rows without one have text.
    EXPECT_NE(at(1, 20).name(), at(4, 20).name());
}

TEST_F(ListBrowserTest, ANodeWithoutASourceHasNoBrowser)
{
    TListNode* node = TListNode::Create(nullptr);
    EXPECT_EQ(node->GetBrowser(), nullptr);
    EXPECT_EQ(node->CountItems(), 0u);
    EXPECT_EQ(node->GetRow(), -1);
    EXPECT_TRUE(CGRectIsEmpty(node->GetContentBounds(0)));
    node->Update();
    node->Select();
    node->OpenContainer();
    EXPECT_TRUE(node->IsOpen());
    EXPECT_FALSE(node->IsSelected());
    Diagnostics::Capture capture;
    node->StartEditSession();
    EXPECT_EQ(
        capture.Lines(),
        std::vector<std::string>{"Warning: StartEditSession failed because the node has not been assigned a browser."});
    node->Release();
}

TEST_F(ListBrowserTest, TheViewFollowsTheNumberOfRows)
{
    MakeBrowser(kDataBrowserOptionAutomaticHeight, kDataBrowserCustomType, 3);
    EXPECT_EQ(browser->GetFrame().size.height, 60);
    EXPECT_EQ(browser->GetViewHeight(), 60u);
    browser->heights.clear();
    RecordingNode* node = RecordingNode::Create(nullptr, "Row 4");
    browser->Append(node);
    node->Release();
    browser->Reload();
    EXPECT_EQ(browser->GetFrame().size.height, 80);
    ASSERT_FALSE(browser->heights.empty());
    EXPECT_EQ(browser->heights.back().second, 80u);
    Select({1, 2});
    browser->heights.clear();
    browser->ClearSelection(true);
    EXPECT_EQ(browser->GetFrame().size.height, 40);
    EXPECT_EQ(browser->GetViewHeight(), 40u);
}

TEST_F(ListBrowserTest, AFocusMenuItemHandsOverItsValueAndTrimsTheMenu)
{
    MakeBrowser(0);
    MenuRef menu = nullptr;
    ASSERT_EQ(CreateNewMenu(200, 0, &menu), noErr);
    for (UInt32 i = 1; i <= 4; ++i) {
        CFRef<CFStringRef> title(CFStringCreateWithUTF8("Level " + std::to_string(i)));
        AppendMenuItemTextWithCFString(menu, title, 0, kDataBrowserCommandFocus, nullptr);
        const UInt32 value = 100 + i;
        SetMenuItemProperty(menu, MenuItemIndex(i), kDataBrowserPropertyCreator, kDataBrowserPropertyTagFocusValue,
                            sizeof value, &value);
    }
    auto send = [&](MenuItemIndex index) {
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event);
        HICommand command{};
        command.commandID = kDataBrowserCommandFocus;
        command.menu.menuRef = menu;
        command.menu.menuItemIndex = index;
        SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        const OSStatus status = SendEventToEventTarget(event, GetControlEventTarget(control));
        ReleaseEvent(event);
        return status;
    };
    EXPECT_EQ(send(3), noErr);
    EXPECT_EQ(browser->focusValues, std::vector<UInt32>{103});
    ASSERT_EQ(CountMenuItems(menu), 2);
    CFStringRef first = nullptr;
    CopyMenuItemTextAsCFString(menu, 1, &first);
    EXPECT_EQ(Text(CFRef<CFStringRef>(first).get()), "Level 3");
    UInt32 indent = 9;
    GetMenuItemIndent(menu, 2, &indent);
    EXPECT_EQ(indent, 1u);
    EXPECT_TRUE(IsMenuItemChecked(menu, 1));
    // An item without a value leaves the command unhandled.
    CFRef<CFStringRef> plain(CFStringCreateWithUTF8("Plain"));
    AppendMenuItemTextWithCFString(menu, plain, 0, kDataBrowserCommandFocus, nullptr);
    EXPECT_EQ(send(3), eventNotHandledErr);
    EXPECT_EQ(browser->focusValues.size(), 1u);
    ReleaseMenu(menu);
}

TEST_F(ListBrowserTest, ATintedBrowserWithoutRowsIsAllTint)
{
    control = MakeControl(kDataBrowserCustomType);
    TDataBrowser* plain = TDataBrowser::Create(control, nullptr, kDataBrowserOptionTintedBackground);
    plain->SetBackgroundColor(CGRGBColorMake(1, 0, 0, 1));
    TestRunUntilIdle();
    CFRef<CGImageRef> image(IBCopyWindowImage(window));
    const QImage pixels = CGImageGetQImage(image);
    for (QPoint p : {QPoint(15, 15), QPoint(160, 100), QPoint(300, 185)})
        EXPECT_EQ(pixels.pixelColor(p).name().toStdString(), "#ff0000") << p.x() << "," << p.y();
}

TEST_F(ListBrowserTest, ANodeInsertedWhereTheDragTracksIsShownAndSelected)
{
    struct Row {
        const char* name;
        DataBrowserItemID tracking;
        CGFloat dy;
        std::vector<std::string> order;
        DataBrowserItemID selected;
    };
    const Row rows[] = {
        {"before row 2", 2, 3, {"1 Row 1", "2 New", "3 Row 2", "4 Row 3"}, 2},
        {"after row 2", 2, 15, {"1 Row 1", "2 Row 2", "3 New", "4 Row 3"}, 3},
        {"no tracking row", 0, 0, {"1 Row 1", "2 Row 2", "3 Row 3", "4 New"}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeBrowser(kDataBrowserOptionDragRows, kDataBrowserCustomType, 3);
        // A node of the list's source, not in the list yet.
        RecordingNode* fresh = RecordingNode::Create(browser->GetDataSource(), "New");
        TDrag* drag = DragOfNodes({fresh});
        if (row.tracking != 0)
            browser->HandleTrackingDrag(row.tracking, drag, ControlPoint(row.tracking, row.dy));
        ASSERT_EQ(browser->GetTrackingNode() != nullptr, row.tracking != 0);
        browser->InsertDrag(fresh);
        drag->Release();
        fresh->Release();
        EXPECT_EQ(Rows(), row.order);
        EXPECT_EQ(Selected(), std::vector<DataBrowserItemID>{row.selected});
        EXPECT_NE(std::find(log.begin(), log.end(), "New moved"), log.end());
        EXPECT_EQ(browser->CountItems(), 4u);
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
        log.clear();
    }
}

TEST_F(ListBrowserTest, ContextualMenusComeFromTheSelectedNodeAndCommandsGoToTheSelection)
{
    MakeBrowser(0);
    MenuRef menu = nullptr;
    UInt32 helpType = 9;
    browser->HandleGetContextualMenu(&menu, &helpType, nullptr, nullptr);
    EXPECT_EQ(menu, nullptr);  // nothing selected
    EXPECT_EQ(helpType, 0u);

    Select({4});
    browser->HandleGetContextualMenu(&menu, &helpType, nullptr, nullptr);
    ASSERT_NE(menu, nullptr);
    CFStringRef title = nullptr;
    CopyMenuItemTextAsCFString(menu, 1, &title);
    EXPECT_EQ(Text(CFRef<CFStringRef>(title).get()), "Rename Row 4");
    ReleaseMenu(menu);

    // Several rows: the browser's own menu (none here).
    Select({2, 4});
    menu = reinterpret_cast<MenuRef>(1);
    browser->HandleGetContextualMenu(&menu, &helpType, nullptr, nullptr);
    EXPECT_EQ(menu, nullptr);

    // The command goes to each selected node until one handles it; every
    // selected node hears of the choice once.
    Select({2, 3, 4});
    Node(3)->handlesCommands = true;
    menu = Node(2)->HandleContextualMenu();
    browser->HandleSelectContextualMenu(menu, 0, 300, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"Row 2 command rnam", "Row 3 command rnam", "Row 2 menu item 1",
                                             "Row 3 menu item 1", "Row 4 menu item 1"}));
}

TEST_F(ListBrowserTest, AContextualClickShowsTheNodesMenuAndSendsTheChosenCommandOnce)
{
    struct Case {
        const char* what;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        DataBrowserItemID selectedBefore;
        MenuItemIndex chosen;  // 0: dismissed (Escape)
        bool nodeHandles;
        std::vector<std::string> nodes;
        std::vector<MenuCommand> application;
    };
    const std::vector<std::string> chosen = {"Row 2 command rnam", "Row 2 menu item 1"};
    const Case cases[] = {
        {"secondary click", Qt::RightButton, Qt::NoModifier, 4, 1, true, chosen, {}},
        {"control-click", Qt::LeftButton, Qt::MetaModifier, 4, 1, true, chosen, {}},
        {"control-click on the selected row", Qt::LeftButton, Qt::MetaModifier, 2, 1, true, chosen, {}},
        {"dismissed", Qt::RightButton, Qt::NoModifier, 4, 0, true, {"Row 2 menu item 0"}, {}},
        {"a command no node takes goes on", Qt::RightButton, Qt::NoModifier, 4, 1, false, chosen, {FourCC("rnam")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The browser's timer runs on the stopped clock.
        Clock::Fake clock(1'700'000'000);
        MakeBrowser(0);
        // Each case's window elsewhere, so that no click follows another's
        // as a double click.
        const Rect bounds = {100, SInt16(140 + 40 * (&c - cases)), 300, SInt16(460 + 40 * (&c - cases))};
        SetWindowBounds(window, kWindowContentRgn, &bounds);
        TestRunUntilIdle();
        Node(2)->editable = true;
        Node(2)->handlesCommands = c.nodeHandles;
        Select({c.selectedBefore});
        std::vector<std::string> titles;
        MenuTestSetChooser([&](MenuRef menu, QMenu*) {
            CFStringRef title = nullptr;
            CopyMenuItemTextAsCFString(menu, 1, &title);
            titles.push_back(Text(CFRef<CFStringRef>(title).get()));
            return c.chosen;
        });
        std::vector<MenuCommand> application;
        const EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
        EventHandlerRef handler = nullptr;
        InstallApplicationEventHandler(
            [](EventHandlerCallRef, EventRef event, void* seen) {
                HICommand command = {};
                GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                                  &command);
                static_cast<std::vector<MenuCommand>*>(seen)->push_back(command.commandID);
                return OSStatus(noErr);
            },
            1, &process, &application, &handler);
        TestClick(window, WindowPoint(2), c.button, c.modifiers);
        TestRunUntilIdle();
        // Longer than a slow second click waits: no edit opens either.
        clock.Advance(1.0);
        TestRunUntilIdle();
        clock.Advance(0.2);
        TestRunUntilIdle();
        MenuTestSetChooser(nullptr);
        RemoveEventHandler(handler);

        // The row under the pointer was selected before the menu was asked
        // for; the node heard no click, only the menu's choice.
        EXPECT_EQ(titles, std::vector<std::string>{"Rename Row 2"});
        EXPECT_EQ(Selected(), std::vector<DataBrowserItemID>{2});
        std::vector<std::string> heard;
        for (const std::string& line : log)
            if (line.find("command") != std::string::npos || line.find("menu item") != std::string::npos ||
                line.ends_with(" down") || line.ends_with(" up") || line.ends_with(" clicked"))
                heard.push_back(line);
        EXPECT_EQ(heard, c.nodes);
        EXPECT_EQ(application, c.application);
        EXPECT_EQ(GetUserFocusWindow(), window) << "no edit window opened";
        DisposeWindow(window);
        window = nullptr;
        TestRunUntilIdle();
    }
}

TEST_F(ListBrowserTest, ContainerNodesFollowTheControl)
{
    // An outline: a browser of nodes with a disclosure column.
    control = MakeControl(kDataBrowserCustomType);
    TBrowser* outline = TBrowser::Create(control, nullptr, 0);
    outline->SetDisclosureColumn(kName);
    TListDataSource* source = TListDataSource::Create();
    for (const char* text : {"Leaf", "Folder"}) {
        RecordingNode* node = RecordingNode::Create(nullptr, text);
        node->expandable = std::string(text) == "Folder";
        source->Append(node);
        node->Release();
    }
    outline->SetDataSource(source);
    source->Reload();
    source->Release();
    TestRunUntilIdle();
    log.clear();
    TBrowserNode* folder = source->GetNode(2);
    folder->OpenContainer();
    EXPECT_TRUE(folder->IsOpen());
    DataBrowserItemState state = 0;
    GetDataBrowserItemState(control, 2, &state);
    EXPECT_TRUE(state & kDataBrowserContainerIsOpen);
    folder->ToggleContainer();
    EXPECT_FALSE(folder->IsOpen());
    GetDataBrowserItemState(control, 2, &state);
    EXPECT_FALSE(state & kDataBrowserContainerIsOpen);
    EXPECT_EQ(log, (std::vector<std::string>{"Folder opened", "Folder message 8", "Folder message 9", "Folder closed",
                                             "Folder message 10"}));

    // The user's disclosure triangle: the node's open flag follows it.
    Rect triangle{};
    ASSERT_EQ(GetDataBrowserItemPartBounds(control, 2, kName, kDataBrowserPropertyDisclosurePart, &triangle), noErr);
    HIPoint point = {CGFloat(triangle.left + triangle.right) / 2, CGFloat(triangle.top + triangle.bottom) / 2};
    HIViewConvertPoint(&point, control, nullptr);
    TestClick(window, point);
    TestRunUntilIdle();
    EXPECT_TRUE(folder->IsOpen());
    EXPECT_EQ(outline->GetModificationCount(), 1u);
    TestClick(window, point);
    TestRunUntilIdle();
    EXPECT_FALSE(folder->IsOpen());
}
