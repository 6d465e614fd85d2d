// The screen's menu commands: the focused card first, then the text editing
// session, the undo manager, and last the screen's own table of sheet,
// desktop and card commands.
//
// A key equivalent reaches these commands whatever the menu shows, so each
// one checks what it needs itself (an open sheet, the strip's open sheet, a
// focused card of the right kind) and does nothing without it.
#include "UScreen.h"
#include "UScreenInternal.h"
#include "USheetBrowser.h"
#include "USheetCell.h"

#include <Sources/Cards/Editions.h>
#include <Sources/Cards/UGenericCard.h>
#include <Sources/Cards/UHelperLaunch.h>
#include <Sources/Cards/UPageCard.h>
#include <Sources/Cards/UQuillet.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCalendarCard.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TPrintSessionUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <CoreServices/LaunchServices.h>
#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>

#include <map>
#include <string>

namespace brindlet {

namespace {

std::map<UInt32, TScreen::WindowOpener>& WindowOpeners()
{
    static auto* openers = new std::map<UInt32, TScreen::WindowOpener>;
    return *openers;
}

// The focused card as a card of class T; nil for none or another kind.
template <typename T>
T* FocusedAs(TScreen* screen)
{
    return dynamic_cast<T*>(screen->GetFocusedCard());
}

bool AskLocalized(const ShortString& header, const ShortString& message, CFStringRef parameter)
{
    return TUserNotification::CreateWithQuestionLocalized(header, message, {parameter})->GetQuestionResponse();
}

}  // namespace

void TScreen::SetWindowOpener(UInt32 command, WindowOpener opener)
{
    if (opener != nullptr)
        WindowOpeners()[command] = opener;
    else
        WindowOpeners().erase(command);
}

TScreen::WindowOpener TScreen::GetWindowOpener(UInt32 command)
{
    const auto found = WindowOpeners().find(command);
    return found != WindowOpeners().end() ? found->second : nullptr;
}

bool TScreen::HasSelectedSheet() const
{
    auto* strip = dynamic_cast<TSheetBrowser*>(strip_);
    return strip != nullptr && strip->GetActiveCell() != nullptr;
}

// ---- the order ----

void TScreen::ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status)
{
    if (TCardProtocol* card = GetFocusedCard())
        card->ProcessCommand(command, event, status);
    if (status != eventNotHandledErr)
        return;
    HICommand plain{};
    plain.attributes = command.attributes;
    plain.commandID = command.commandID;
    plain.menu.menuRef = command.source.menu.menuRef;
    plain.menu.menuItemIndex = command.source.menu.menuItemIndex;
    TEditSession::ProcessCommand(plain, status);
    if (status != eventNotHandledErr)
        return;
    if (TUndoManager* undo = TUndoManager::SharedManager()) {
        undo->ProcessCommand(command, status);
        if (status != eventNotHandledErr)
            return;
    }
    if (ProcessSheetCommand(command) || ProcessCardCommand(command))
        status = noErr;
}

// ---- sheets and the desktop ----

bool TScreen::ProcessSheetCommand(const HICommandExtended& command)
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    switch (command.commandID) {
    case FourCC("newt"):
    case FourCC("newc"):
        if (!IsSheetOpen()) {
            TUserNotification::CreateWithLocalized(kCFUserNotificationStopAlertLevel, "Error", "NoSheet");
            return true;
        }
        AddCard(command.commandID == FourCC("newt") ? TBrindlet::StaticClass() : TCalendarCard::StaticClass());
        return true;
    case FourCC("nwcx"):
        AddCardWithCalendarFromMenu(command);
        return true;
    case FourCC("newp"):
        if (IsSheetFolderAvailable())
            NewSheet();
        return true;
    case FourCC("open"):
        OpenDialog();
        return true;
    case FourCC("impo"):
        ImportCard();
        return true;
    case FourCC("expo"):
        ExportCard();
        return true;
    case FourCC("page"): {
        TPrintSession* session = TPrintSession::Create(nullptr);
        session->Setup();
        session->Release();
        return true;
    }
    case FourCC("prnt"):
        if (IsSheetOpen())
            Print();
        return true;
    case FourCC("cytc"):
        CycleCards();
        return true;
    case FourCC("clos"):
        CloseCard();
        return true;
    case FourCC("desk"):
        if (preferences != nullptr) {
            preferences->ToggleBooleanValue("TPreferences.hideDesktop");
            preferences->Synchronize();
        }
        SetNeedsDisplay();
        return true;
    case FourCC("gtsf"):
        ShowSheetFolder();
        return true;
    case FourCC("lahp"):
        LaunchHelper();
        return true;
    case FourCC("pref"):
        if (WindowOpener opener = GetWindowOpener(command.commandID))
            opener(this);
        return true;
    case FourCC("tprj"):
        if (preferences != nullptr)
            preferences->ToggleBooleanValue("projects-open");
        ToggleSheets();
        return true;
    case FourCC("sdel"):
    case FourCC("sren"):
    case kOpenSheetCommand:
        ProcessStripCommand(command);
        return true;
    case FourCC("aful"):
        // While a reader shows, the command is not the screen's.
        if (CardServices::IsReaderActive())
            return false;
        OpenReader();
        return true;
    default:
        return false;
    }
}

void TScreen::ProcessStripCommand(const HICommandExtended& command)
{
    auto* strip = dynamic_cast<TSheetBrowser*>(strip_);
    if (strip == nullptr)
        return;
    if (command.commandID == kOpenSheetCommand) {
        // The item names its sheet's file: an item left from a strip that
        // has changed since finds no cell and opens nothing.
        MenuRef menu = command.source.menu.menuRef;
        ByteCount size = 0;
        if (menu == nullptr || GetMenuItemPropertySize(menu, command.source.menu.menuItemIndex, kBrindletSignature,
                                                       kSheetItemProperty, &size) != noErr)
            return;
        std::string path(size, '\0');
        GetMenuItemProperty(menu, command.source.menu.menuItemIndex, kBrindletSignature, kSheetItemProperty, size,
                            nullptr, path.data());
        if (TSheetCell* cell = strip->FindCell(path))
            cell->Open();
        return;
    }
    TSheetCell* cell = strip->GetActiveCell();
    if (cell == nullptr)
        return;
    if (command.commandID == FourCC("sdel"))
        cell->Delete();
    else
        cell->EditName();
}

void TScreen::ShowSheetFolder()
{
    if (!IsSheetFolderAvailable())
        return;
    // The folder goes to the file manager as a URI or an argument of its
    // own: no shell ever reads its name.
    const FSRef folder = GetSheetFolder();
    const OSStatus status = LSShowFolderFSRef(&folder);
    if (status != noErr)
        Diagnostics::WriteLine("Warning: There was an error " + std::to_string(status) + " showing the sheet folder " +
                               screen::SheetFolderPath());
}

// ---- the reader ----

TObjectArray* TScreen::CopyReaderCards()
{
    TObjectArray* cards = TObjectArray::Create();
    if (mainLayer_ == nullptr)
        return cards;
    TObjectArray* sprites = mainLayer_->CopyTable();
    for (void* value : *sprites) {
        auto* card = dynamic_cast<TPageCard*>(static_cast<TObject*>(value));
        if (card != nullptr && !card->IsClosing())
            cards->AppendValue(card);
    }
    sprites->Release();
    return cards;
}

bool TScreen::CanOpenReader()
{
    if (CardServices::GetReaderHooks().open == nullptr || CardServices::IsReaderActive() || !IsSheetOpen())
        return false;
    TObjectArray* cards = CopyReaderCards();
    const bool any = cards->Count() > 0;
    cards->Release();
    return any;
}

void TScreen::OpenReader()
{
    if (!CanOpenReader())
        return;
    TObjectArray* cards = CopyReaderCards();
    TCardProtocol* selected = FocusedAs<TPageCard>(this);
    if (selected == nullptr)
        selected = static_cast<TCardProtocol*>(cards->GetValue(0));
    StopEditing();
    CardServices::GetReaderHooks().open(cards, this, selected);
    cards->Release();
}

// ---- the focused card ----

bool TScreen::ProcessCardCommand(const HICommandExtended& command)
{
    const UInt32 id = command.commandID;
    if (ProcessListCommand(id) || ProcessPageCommand(id))
        return true;
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    static const UInt32 kEditingModes[] = {FourCC("mres"), FourCC("mrat"), FourCC("mmll")};
    for (SInt32 mode = 0; mode < 3; ++mode) {
        if (id == kEditingModes[mode]) {
            if (preferences != nullptr)
                preferences->SetIntegerValue("TPreferences.editingMode", mode);
            return true;
        }
    }
    auto* card = FocusedAs<TCard>(this);
    switch (id) {
    case FourCC("colo"):
    case FourCC("save"):
    case FourCC("svas"):
    case FourCC("prtc"):
    case FourCC("adti"):
    case FourCC("adbi"):
    case FourCC("rmim"):
    case FourCC("minc"):
    case FourCC("emai"):
    case FourCC("cpci"):
    case FourCC("dupc"):
    case FourCC("cpyc"):
    case FourCC("copy"):
    case FourCC("cut "):
    case FourCC("past"):
        if (card != nullptr)
            ProcessFocusedCardCommand(card, id);
        return true;
    default:
        return false;
    }
}

void TScreen::ProcessFocusedCardCommand(TCard* card, UInt32 id)
{
    switch (id) {
    case FourCC("colo"):
        card->ChooseColor();
        break;
    case FourCC("save"):
        card->SaveToDisk();
        break;
    case FourCC("svas"):
        card->SaveAs();
        break;
    case FourCC("prtc"):
        printing_ = true;
        card->Print();
        printing_ = false;
        break;
    case FourCC("adti"):
        card->AddTitleImage();
        break;
    case FourCC("adbi"):
        card->AddBackgroundImage();
        break;
    case FourCC("rmim"):
        if (card->GetCardImage() != nullptr)
            card->RemoveCardImage();
        break;
    case FourCC("minc"):
        card->ToggleMinimize();
        break;
    case FourCC("emai"):
        card->Email();
        break;
    case FourCC("cpci"):
        card->CopyImageToClipboard();
        break;
    case FourCC("dupc"):
        card->Duplicate();
        break;
    case FourCC("cpyc"):
        card->CopyCard();
        break;
    case FourCC("copy"):
        if (card->CanCopy())
            card->CopyToClipboard();
        break;
    case FourCC("cut "):
        if (card->CanCopy() && card->IsEditable())
            card->Cut();
        break;
    case FourCC("past"):
        if (card->WillAcceptClipboard())
            card->Paste();
        break;
    default:
        break;
    }
}

bool TScreen::ProcessListCommand(UInt32 id)
{
    static const UInt32 kShowFrom[] = {FourCC("stfa"), FourCC("stft"), FourCC("stfT"), FourCC("stfm"), FourCC("stfy")};
    auto* list = FocusedAs<TBrindlet>(this);
    for (SInt32 value = 0; value < 5; ++value) {
        if (id == kShowFrom[value]) {
            if (list != nullptr)
                list->SetShowTasksFrom(value);
            return true;
        }
    }
    switch (id) {
    case FourCC("toct"):
        if (list != nullptr)
            list->SetHideCompletedTasks(!list->GetHideCompletedTasks());
        return true;
    case FourCC("pstt"):
        if (list != nullptr && list->IsEditable())
            list->PasteAsTasks();
        return true;
    // What a task-list card takes itself (it comes first); here only for
    // another kind of card, which has no rows to add.
    case FourCC("adtf"):
    case FourCC("adtl"):
    case FourCC("adta"):
    case FourCC("adtb"):
    case FourCC("adtu"):
    case FourCC("adto"):
    case kAddSeperatorCommand:
    case kAddFileAttachmentCommand:
    case kAddImageAttachmentCommand:
        return true;
    default:
        return false;
    }
}

bool TScreen::ProcessPageCommand(UInt32 id)
{
    auto* pages = FocusedAs<TPageCard>(this);
    auto* note = FocusedAs<TQuillet>(this);
    switch (id) {
    case FourCC("pnxt"):
    case FourCC("pprv"):
        if (pages != nullptr && pages->CountPages() > 1)
            id == FourCC("pnxt") ? pages->NextPage() : pages->PreviousPage();
        return true;
    case FourCC("padd"):
        if (pages != nullptr)
            pages->AddPage();
        return true;
    case FourCC("prmv"):
        if (pages != nullptr && pages->CountPages() > 1 && AskLocalized("Remove Page", "DeletePage", pages->GetTitle()))
            pages->RemovePage();
        return true;
    case FourCC("eful"):
        if (note != nullptr)
            note->EnterReader();
        return true;
    case FourCC("tnxt"):
    case FourCC("tprv"):
        if (note != nullptr)
            id == FourCC("tnxt") ? note->NextTab() : note->PreviousTab();
        return true;
    case FourCC("tged"):
        if (note != nullptr)
            note->SetPreventEditing(!note->IsPreventingEditing());
        return true;
    case FourCC("cmpt"):
        if (note == nullptr)
            return true;
        if (note->GetTextFormat() != kQuilletRichText)
            note->ConvertFormat(kQuilletRichText);
        else if (AskLocalized("Convert to Plain Text", "MakePlainText", note->GetTitle()))
            note->ConvertFormat(kQuilletPlainText);
        return true;
    default:
        return false;
    }
}

}  // namespace brindlet
