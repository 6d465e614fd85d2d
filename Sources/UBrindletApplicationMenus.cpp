// The state of the menu bar's items: enabled, checked or renamed after the
// focused card and row, the open sheet and the preferences, each time the
// framework asks for an item.
#include "UBrindletApplication.h"

#include <Sources/Cards/UGenericCard.h>
#include <Sources/Cards/UPageCard.h>
#include <Sources/Cards/UQuillet.h>
#include <Sources/Interface/UMainWindow.h>
#include <Sources/Interface/UScreen.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCalendarCard.h>
#include <Sources/Tasks/UCalendarTask.h>

#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string>

namespace brindlet {

namespace {

// The Edit menu (kEditMenuID, the editing session's) and the Task menu:
// what a card that cannot be edited leaves of them, and the menu whose
// items all need a selected row.
constexpr MenuID kTaskMenuID = 130;

bool IsOneOf(UInt32 id, std::initializer_list<UInt32> codes)
{
    return std::find(codes.begin(), codes.end(), id) != codes.end();
}

// One menu item, as the rules change it. Once its enabling is settled
// (frozen), the later rules only check and name it.
struct Item {
    MenuRef menu;
    MenuItemIndex index;
    bool frozen = false;

    void Enable(bool enabled) const
    {
        if (!frozen)
            SetMenuItemEnabled(menu, index, enabled);
    }
    void Settle(bool enabled)
    {
        Enable(enabled);
        frozen = true;
    }
    void Check(bool checked) const { CheckMenuItem(menu, index, checked); }
    void Name(const char* key) const
    {
        CFRef<CFStringRef> text(CFCopyLocalizedString(key));
        SetMenuItemTextWithCFString(menu, index, text.get());
    }
};

// What the rules look at.
struct Focus {
    TScreen* screen;
    TCard* card;  // nil without a focused card
    TTask* task;  // the focused card's selected row, nil without one
    bool editing;
};

// The check marks of the focused row's style: the item of the value the
// row has is checked, the others of its group not; none without a row.
void MarkStyle(const Item& item, UInt32 id, TTask* task)
{
    const TaskStyleInfo style = task != nullptr ? task->GetStyle() : TaskStyleInfo{};
    struct Mark {
        UInt32 code;
        bool on;
    };
    const Mark marks[] = {
        {FourCC("tsbl"), bool(style.bold)},      {FourCC("tsit"), bool(style.italic)},
        {FourCC("tsun"), bool(style.underline)}, {FourCC("tssr"), bool(style.strikethrough)},
        {FourCC("tpno"), style.priority == 0},   {FourCC("tphs"), style.priority == 3},
        {FourCC("tphi"), style.priority == 4},   {FourCC("tpme"), style.priority == 5},
        {FourCC("tplw"), style.priority == 6},   {FourCC("tpls"), style.priority == 7},
        {FourCC("tsno"), style.status == 0},     {FourCC("tsip"), style.status == 3},
        {FourCC("tscn"), style.status == 4},     {FourCC("tsde"), style.status == 5},
    };
    for (const Mark& mark : marks)
        if (mark.code == id)
            item.Check(task != nullptr && mark.on);
}

// The task-list card's items. True when the item is one of them.
bool UpdateListItem(const Item& item, UInt32 id, const Focus& focus)
{
    auto* list = dynamic_cast<TBrindlet*>(focus.card);
    static const UInt32 kShowFrom[] = {FourCC("stfa"), FourCC("stft"), FourCC("stfT"), FourCC("stfm"), FourCC("stfy")};
    for (SInt32 value = 0; value < 5; ++value) {
        if (id == kShowFrom[value]) {
            item.Check(list != nullptr && list->GetShowTasksFrom() == value);
            return true;
        }
    }
    if (IsOneOf(id, {kAddFileAttachmentCommand, kAddImageAttachmentCommand, kAddSeperatorCommand, FourCC("adta"),
                     FourCC("adtb"), FourCC("adtf"), FourCC("adtl"), FourCC("adto"), FourCC("adtu"), FourCC("stf_")})) {
        item.Enable(list != nullptr);
    } else if (id == FourCC("toct")) {
        item.Enable(list != nullptr);
        item.Check(list != nullptr && list->GetHideCompletedTasks());
    } else if (id == FourCC("pstt")) {
        item.Enable(list != nullptr && list->WillAcceptClipboard());
    } else if (id == FourCC("tedt")) {
        item.Enable(focus.task != nullptr && focus.task->AllowsEditingText());
    } else if (id == FourCC("teii")) {
        auto* event = dynamic_cast<TCalendarTask*>(focus.task);
        item.Enable(dynamic_cast<TCalendarCard*>(focus.card) != nullptr && event != nullptr && event->IsEvent());
    } else {
        return false;
    }
    return true;
}

// The page and note cards' items. True when the item is one of them.
bool UpdatePageItem(const Item& item, UInt32 id, const Focus& focus)
{
    auto* pages = dynamic_cast<TPageCard*>(focus.card);
    auto* note = dynamic_cast<TQuillet*>(focus.card);
    if (id == FourCC("padd")) {
        item.Enable(pages != nullptr);
    } else if (IsOneOf(id, {FourCC("pnxt"), FourCC("pprv"), FourCC("prmv")})) {
        item.Enable(pages != nullptr && pages->CountPages() > 1);
    } else if (id == FourCC("cmpt")) {
        item.Enable(note != nullptr);
        if (note != nullptr)
            item.Name(note->GetTextFormat() == kQuilletRichText ? "Make Plain Text" : "Make Rich Text");
    } else if (id == FourCC("tged")) {
        item.Enable(note != nullptr);
        if (note != nullptr)
            item.Name(note->IsPreventingEditing() ? "Allow Editing" : "Prevent Editing");
    } else if (id == FourCC("eful")) {
        // The same command closes the open reader.
        item.Enable(note != nullptr && CardServices::GetReaderHooks().open != nullptr);
    } else if (IsOneOf(id, {FourCC("tnxt"), FourCC("tprv")})) {
        item.Enable(note != nullptr && note->HasEmbeddedCards());
    } else {
        return false;
    }
    return true;
}

// Every card's items. True when the item is one of them.
bool UpdateCardItem(const Item& item, UInt32 id, const Focus& focus)
{
    TCard* card = focus.card;
    static const UInt32 kModes[] = {FourCC("bmsf"), FourCC("bmxf"), FourCC("bmcn"), FourCC("bmtl")};
    for (SInt32 mode = 0; mode < 4; ++mode) {
        if (id == kModes[mode]) {
            item.Check(card != nullptr && card->GetBackgroundImageMode() == mode);
            return true;
        }
    }
    if (IsOneOf(id, {FourCC("adbi"), FourCC("adti"), FourCC("clos"), FourCC("colo"), FourCC("cpci"), FourCC("cpyc"),
                     FourCC("emai"), FourCC("expo"), FourCC("minc"), FourCC("prtc")})) {
        item.Enable(card != nullptr);
    } else if (id == FourCC("rmim")) {
        item.Enable(card != nullptr && card->GetCardImage() != nullptr);
    } else if (id == FourCC("bmmn")) {
        item.Enable(card != nullptr && card->HasBackgroundImage());
    } else if (id == FourCC("tggt")) {
        const bool tab = card != nullptr && card->IsTab();
        item.Enable(tab);
        item.Name(tab && card->IsTabOpen() ? "Close Tab" : "Open Tab");
    } else if (id == FourCC("save")) {
        item.Enable(card != nullptr && card->HasExternalFile());
    } else if (id == FourCC("svas")) {
        item.Enable(card != nullptr && card->AllowSavingExternally());
    } else if (id == FourCC("dupc")) {
        item.Enable(dynamic_cast<TCalendarCard*>(card) == nullptr);
    } else if (IsOneOf(id, {FourCC("clea"), FourCC("copy"), FourCC("cut "), FourCC("past")})) {
        // While text is being edited these are the text's (the session
        // said so already).
        if (!focus.editing) {
            const bool editable = card != nullptr && card->IsEditable();
            const bool copies = card != nullptr && card->CanCopy();
            item.Enable(id == FourCC("clea")   ? editable
                        : id == FourCC("copy") ? copies
                        : id == FourCC("cut ") ? copies && editable
                                               : card != nullptr && card->WillAcceptClipboard());
        }
    } else {
        return false;
    }
    return true;
}

// The sheet's, the desktop's and the program's items.
void UpdateProgramItem(const Item& item, UInt32 id, const Focus& focus)
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (IsOneOf(id, {FourCC("prnt"), FourCC("sdel"), FourCC("sren"), FourCC("cytc")})) {
        item.Enable(focus.screen->HasSelectedSheet());
    } else if (id == FourCC("tprj")) {
        item.Name(preferences->GetBooleanValue("projects-open") ? "Hide Sheets" : "Show Sheets");
    } else if (id == FourCC("desk")) {
        item.Name(preferences->GetBooleanValue("TPreferences.hideDesktop") ? "Expose Desktop" : "Cover Desktop");
    } else if (id == FourCC("odsk")) {
        item.Check(preferences->GetBooleanValue("TPreferences.placeOverDesktop"));
    } else if (IsOneOf(id, {FourCC("mres"), FourCC("mrat"), FourCC("mmll")})) {
        const SInt32 mode = id == FourCC("mres") ? 0 : id == FourCC("mrat") ? 1 : 2;
        item.Check(preferences->GetIntegerValue("TPreferences.editingMode") == mode);
    } else if (id == FourCC("aful")) {
        item.Enable(focus.screen->CanOpenReader());
    } else if (IsOneOf(id, {FourCC("pref"), FourCC("abou"), FourCC("jnml")})) {
        // Until the part that opens the window is there.
        item.Enable(TScreen::GetWindowOpener(id) != nullptr);
    }
}

}  // namespace

void TBrindletApplication::UpdateCommandStatus(const HICommandExtended& command, EventRef event, OSStatus& result)
{
    Inherited::UpdateCommandStatus(command, event, result);
    if ((command.attributes & kHICommandFromMenu) == 0 || command.source.menu.menuRef == nullptr || !IsScreenValid())
        return;
    try {
        UpdateMenuItem(command);
    } catch (const std::exception& error) {
        Diagnostics::WriteLine(std::string(ClassName()) + ".UpdateCommandStatus:" + error.what() + ":");
    }
}

void TBrindletApplication::UpdateMenuItem(const HICommandExtended& command)
{
    TScreen* screen = window_->GetScreen();
    Item item{command.source.menu.menuRef, command.source.menu.menuItemIndex};
    const UInt32 id = command.commandID;
    if (IsOneOf(id, {FourCC("gtsf"), FourCC("newp"), FourCC("tprj")}))
        item.Enable(screen->IsSheetFolderAvailable());

    HICommand plain{};
    plain.attributes = command.attributes;
    plain.commandID = id;
    plain.menu.menuRef = item.menu;
    plain.menu.menuItemIndex = item.index;
    TEditSession::UpdateCommandStatus(plain);
    const bool editing = TEditSession::IsEditing();
    if (!editing)
        if (TUndoManager* undo = TUndoManager::SharedManager())
            undo->UpdateCommandStatus(command);

    const Focus focus{screen, dynamic_cast<TCard*>(screen->GetFocusedCard()),
                      dynamic_cast<TTask*>(screen->GetFocusedTask()), editing};
    const MenuID menuID = GetMenuID(item.menu);
    // The Task menu is all about the selected row. A card that cannot be
    // edited keeps only what looks at it. Either settles the item's
    // enabling; its check marks still follow the card and the row.
    if (menuID == kTaskMenuID) {
        const bool row = dynamic_cast<TBrindlet*>(focus.card) != nullptr && focus.task != nullptr;
        item.Enable(row);
        if (!row)
            item.frozen = true;
    }
    if (!item.frozen && focus.card != nullptr && !focus.card->IsEditable() &&
        (menuID == kTaskMenuID || menuID == kEditMenuID))
        item.Settle(menuID == kTaskMenuID ? IsOneOf(id, {FourCC("teii"), FourCC("tgif"), FourCC("todp")})
                                          : id == FourCC("stf_"));
    if (id == FourCC("newc")) {
        MenuRef submenu = nullptr;
        if (GetMenuItemHierarchicalMenu(item.menu, item.index, &submenu) == noErr && submenu != nullptr)
            UpdateCalendarMenu(submenu);
    }
    MarkStyle(item, id, focus.task);
    if (!UpdateListItem(item, id, focus) && !UpdatePageItem(item, id, focus) && !UpdateCardItem(item, id, focus))
        UpdateProgramItem(item, id, focus);
}

}  // namespace brindlet
