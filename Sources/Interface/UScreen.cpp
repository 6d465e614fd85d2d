#include "UScreen.h"

#include "UDesktopBackdrop.h"
#include "UScreenInternal.h"
#include "USelectedTaskInbox.h"
#include "USheetBrowser.h"
#include "USheetFile.h"

#include <Shared/SheetFiles.h>

#include <Sources/Cards/Editions.h>
#include <Sources/Cards/UGenericCard.h>
#include <Sources/Cards/UHelperLaunch.h>
#include <Sources/Cards/UKeptCard.h>
#include <Sources/iCal/UCalendarStore.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TControlUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>
#include <SpriteEngine/Additions/SCPane.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TPrintSessionUnit.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Classes/TUndoManagerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SystemSound.h>
#include <Foundation/NSNotification.h>
#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>
#include <Support/FileAccess.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <typeinfo>
namespace brindlet {

// Runs its task once the window updates posted before it have been
// delivered: Qt posts a window's update (its paint and flush) at low
// priority, and this posts below that. A timer, even of no delay, would
// run first. Posted once until it runs.
class AfterWindowUpdates final : public QObject {
public:
    explicit AfterWindowUpdates(std::function<void()> task) : task_(std::move(task)) {}

    void Post()
    {
        if (posted_)
            return;
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority - 1);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        posted_ = false;
        task_();
        return true;
    }

private:
    std::function<void()> task_;
    bool posted_ = false;
};

BRINDLET_DEFINE_CLASS(TScreen, TScreenProtocol)
SPRITE_DEFINE_ABSTRACT_CLASS(TSheetStripProtocol, TSprite)

using screen::ReportException;
using screen::SheetFolderPath;
using screen::ShowAlert;
using screen::Text;

namespace {

// The canvas options of the screen: drags are tracked over it.
constexpr CanvasOptions kScreenCanvasOptions = 16;

}  // namespace

namespace screen {

std::string Text(CFStringRef text)
{
    return text != nullptr ? CFStringToUTF8(text) : std::string();
}

void ShowAlert(CFOptionFlags level, const ShortString& title, const ShortString& message, const std::string& parameter)
{
    CFStringRef text = CFStringCreateWithUTF8(parameter);
    TUserNotification::CreateWithLocalized(level, title, message, {text});
    CFRelease(text);
}

void ReportException(const char* operation, const std::exception& error)
{
    Diagnostics::WriteLine(std::string("TScreen.") + operation + ": " + error.what() + ": " + typeid(error).name());
}

}  // namespace screen

SInt32 SheetStripRatio()
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    const SInt32 setting = preferences != nullptr ? preferences->GetIntegerValue("TPreferences.sheetRatio") : 14;
    const SInt32 ratio = setting >= 6 && setting <= 16 ? 22 - setting : setting;
    return ratio > 0 ? ratio : 8;
}

// ---- life ----

TScreen* TScreen::Create(CGSize size, TDesktopBackdrop* backdrop)
{
    TScreen* screen = AllocateInstance<TScreen>();
    screen->backdrop_ = backdrop;
    screen->SetUpCanvas(size, kScreenCanvasOptions);
    screen->Initialize();
    return screen;
}

void TScreen::Initialize()
{
    Inherited::Initialize();
    SetSharedScreen(this);
    SetRedrawMode(2);
    SetPaused(true);
    SetFrameRate(60);
    calendarStore_ = TCalendarStore::Create();
    calendarStore_->ObserveNotifications();

    active_ = true;
    mainLayer_ = TSpriteLayer::Create(0, true);
    AppendLayer(mainLayer_);

    RegisterMethod(kHandleNewSheetMethod, BRINDLET_METHOD(TScreen, HandleNewSheet));
    RegisterMethod(kClearCardsMethod, BRINDLET_METHOD(TScreen, ClearCards));
    RegisterMethod(kUpdateImageMethod, BRINDLET_METHOD(TScreen, UpdateImage));
    RegisterMethod(kLoadSheetCellMethod, BRINDLET_METHOD(TScreen, HandleLoadSheetCell));
    // A card's title is edited in the canvas's text field.
    CardServices::SetTitleEditingProc(&StartCardTitleEditing);
    InstallCalendarServices();

    NSNotificationCenter* workspace = NSNotificationCenter::workspaceCenter();
    ObserveNotification(workspace, NSWorkspaceDidMountNotification, BRINDLET_METHOD(TScreen, HandleVolumeChanged));
    ObserveNotification(workspace, NSWorkspaceDidUnmountNotification, BRINDLET_METHOD(TScreen, HandleVolumeChanged));
    ObserveNotification(kSyncSheetChanged, BRINDLET_METHOD(TScreen, HandleSheetModified));
    ObserveNotification(kControlValueChangedNotification, BRINDLET_METHOD(TScreen, HandlePreferencesChanged));
    ObserveNotification(kBackgroundChangedNotification, BRINDLET_METHOD(TScreen, HandlePreferencesChanged));
    ObserveNotification(kSheetFolderChangedNotification, BRINDLET_METHOD(TScreen, HandleSheetFolderChanged));
    // The helper's requests reach the screen through the inbox, which
    // listens from the program's start (requests made while it starts are
    // held there) and hands them over once the first sheet is open.
}

void TScreen::Finish()
{
    SelectedTaskInbox::Detach(this);
    SaveSheet();
    EndSaveTimer();
    ClearCards();
}

void TScreen::Deallocate()
{
    // What Finish does needs a living screen (a save draws the thumbnail,
    // clearing runs a frame): the owner calls it before letting go.
    SelectedTaskInbox::Detach(this);
    EndSaveTimer();
    delete thumbnailPoster_;  // with what it had posted
    thumbnailPoster_ = nullptr;
    RemoveObservedNotifications();
    RemoveNSNotifications();
    ReleaseObject(strip_);
    ReleaseObject(mainLayer_);
    ReleaseObject(calendarStore_);
    if (sheetPath_ != nullptr)
        CFRelease(sheetPath_);
    sheetPath_ = nullptr;
    if (sheetValues_ != nullptr)
        CFRelease(sheetValues_);
    sheetValues_ = nullptr;
    if (SharedScreen() == this)
        SetSharedScreen(nullptr);
    Inherited::Deallocate();
}

// ---- drawing ----

void TScreen::Draw()
{
    Inherited::Draw();
    // Without a compositing manager the window's translucent pixels (the
    // cards' shadows, translucent bodies) would show on black.
    if (backdrop_ != nullptr && active_ && !printing_)
        backdrop_->ComposeOverDesktop(GetContext(), GetPaintArea());
    // The strip's thumbnail draws every card again and scales the
    // result: made once the window has shown this frame, it no longer
    // holds back the frame that shows the change (a sheet just opened, at
    // start too).
    if (thumbnailNeeded_) {
        if (thumbnailPoster_ == nullptr)
            thumbnailPoster_ = new AfterWindowUpdates([this] {
                if (thumbnailNeeded_) {
                    thumbnailNeeded_ = false;
                    UpdateImage();
                }
            });
        thumbnailPoster_->Post();
    }
}

void TScreen::HandleRemoveSprite(TSpriteProtocol* sprite)
{
    Inherited::HandleRemoveSprite(sprite);
    if (MemberOfClass(sprite, TCardProtocol::StaticClass()))
        thumbnailNeeded_ = true;
}

void TScreen::HandleDraw(CGRect rect, CGContextRef context)
{
    // The desktop's picture lies under the cards while the desktop is
    // covered, but never in copies of the screen (thumbnails, printing).
    if (backdrop_ != nullptr && !IsCopyingImage() && active_ && !printing_) {
        CGPoint origin = CGPointMake(0, 0);
        if (WindowRef window = GetWindow()) {
            HIRect content{};
            HIWindowGetBounds(window, kWindowContentRgn, &content);
            HIRect frame{};
            HIViewGetFrame(GetView(), &frame);
            origin = CGPointMake(content.origin.x + frame.origin.x, content.origin.y + frame.origin.y);
        }
        backdrop_->DrawBackground(context, rect, origin);
    }
    Inherited::HandleDraw(rect, context);
}

void TScreen::HandleMouseDown(CGPoint point, TSpriteLayerProtocol* layer, TSpriteProtocol* sprite, UInt32 clickCount,
                              UInt16 button, OSStatus& result)
{
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (sprite == nullptr && preferences != nullptr &&
        preferences->GetBooleanValue("TPreferences.dashboardActivation")) {
        SaveSheet();
        if (auto* application = dynamic_cast<TBrindletApplicationProtocol*>(TApplication::Current()))
            application->Deactivate();
        result = noErr;
    }
    if (result != noErr)
        Inherited::HandleMouseDown(point, layer, sprite, clickCount, button, result);
}

void TScreen::SetScreenActive(bool active)
{
    SetNeedsDisplay();
    active_ = active;
}

// ---- cards ----

TCardProtocol* TScreen::GetFocusedCard()
{
    TSpriteProtocol* focused = GetCursor().focusedSprite;
    if (focused == nullptr || !TObject::IsLiveObject(focused) || !MemberOfClass(focused, TCardProtocol::StaticClass()))
        return nullptr;
    return static_cast<TCardProtocol*>(focused);
}

TTaskProtocol* TScreen::GetFocusedTask()
{
    TCardProtocol* card = GetFocusedCard();
    TBrowserProtocol* browser = card != nullptr ? card->GetBrowser() : nullptr;
    return browser != nullptr ? browser->GetSelection() : nullptr;
}

bool TScreen::IsFocusedCardMemberOfClass(const ClassInfo& cardClass)
{
    TCardProtocol* card = GetFocusedCard();
    return card != nullptr && MemberOfClass(card, cardClass);
}

bool TScreen::IsFocusedTaskMemberOfClass(const ClassInfo& taskClass)
{
    TTaskProtocol* task = GetFocusedTask();
    return task != nullptr && MemberOfClass(task, taskClass);
}

TCardProtocol* TScreen::AddCard(const ClassInfo& cardClass)
{
    ClearFocus();
    TCard* card = TCard::CreateUntitledOfClass(cardClass, mainLayer_);
    if (card != nullptr)
        card->SetNeedsComposite();
    return card;
}

void TScreen::CloseCard()
{
    if (TCardProtocol* card = GetFocusedCard())
        card->InvokeMethod(kAskCloseMethod);
}

void TScreen::CloseEditingPanes()
{
    TCanvasPane::CloseAll();
}

void TScreen::ClearCards(void*)
{
    // Every edit ends first, the reader's too (it closes, storing its
    // page): nothing typed stays behind in a card that leaves the sheet.
    StopEditing();
    CloseEditingPanes();
    if (mainLayer_ == nullptr)
        return;
    ClearFocus();
    mainLayer_->RemoveWithClass(TCardProtocol::StaticClass());
    mainLayer_->RemoveWithClass(TKeptCard::StaticClass());
}

void TScreen::CycleCards()
{
    TObjectArray* sprites = CopySprites();
    std::vector<TCardProtocol*> cards;
    for (void* item : *sprites) {
        auto* object = static_cast<TObject*>(item);
        if (MemberOfClass(object, TCardProtocol::StaticClass()) &&
            static_cast<TSprite*>(object)->GetLayer() == mainLayer_)
            cards.push_back(static_cast<TCardProtocol*>(object));
    }
    sprites->Release();
    if (cards.empty())
        return;
    TCardProtocol* focused = GetFocusedCard();
    size_t next = 0;
    for (size_t index = 0; index < cards.size(); ++index) {
        if (cards[index] == focused) {
            next = (index + 1) % cards.size();
            break;
        }
    }
    cards[next]->GiveFocus();
}

// ---- printing and the displays ----

CGImageRef TScreen::CopyPrintImage()
{
    printing_ = true;
    CGImageRef image = CopyImage(GetViewRect(), 1.0f);
    printing_ = false;
    return image;
}

void TScreen::Print()
{
    CGImageRef image = CopyPrintImage();
    if (image == nullptr)
        return;
    TPrintSession* session = TPrintSession::Create(image);
    if (CFStringRef name = CopySheetName()) {
        session->SetJobName(name);
        CFRelease(name);
    }
    session->SetShowDialog(true);
    session->SetImageMode(1);
    session->SetOrientation(2);
    session->Print();
    session->Release();
    CGImageRelease(image);
}

void TScreen::Reposition(CGRect rect)
{
    if (mainWindow_ == nullptr)
        return;
    SetViewRect(CGRectMake(0, 0, rect.size.width, rect.size.height));
    mainWindow_->SetFrame(rect);
    SetNeedsDisplay();
    PostNotification(kMonitorsChangedNotification);
}

// ---- notifications ----

void TScreen::HandlePreferencesChanged(TDictionary* params)
{
    auto* details = dynamic_cast<TTypeDictionary*>(params);
    const ShortString name = details != nullptr ? details->GetStringValue("notification") : ShortString();
    if (name == ShortString(kBackgroundChangedNotification)) {
        // Read the picture again at the next drawing, also after a picture
        // that could not be read: the user may have chosen a good one now.
        if (backdrop_ != nullptr)
            backdrop_->ForgetPicture();
        SetNeedsDisplay();
        return;
    }
    if (details != nullptr && details->GetStringValue("key") == ShortString("TPreferences.hideDesktop"))
        SetNeedsDisplay();
}

void TScreen::HandleSheetFolderChanged(TDictionary* params)
{
    auto* details = dynamic_cast<TTypeDictionary*>(params);
    FSRef folder{};
    if (details == nullptr || !details->GetDataValue("file", &folder))
        return;
    // The folder's sheets moved with it: the open one goes on from there.
    const std::string openName =
        sheetPath_ != nullptr ? std::filesystem::path(CFStringToUTF8(sheetPath_)).filename().string() : std::string();
    if (strip_ != nullptr) {
        strip_->CloseActiveSheet();
        strip_->SetFolder(folder);
        strip_->Update();
    } else {
        ToggleSheets();
    }
    if (openName.empty() || IsSheetOpen())
        return;
    FSRef moved{};
    if (FSGetPathRef(ShortString(FSGetPathText(folder) + "/" + openName), moved) && FSRefExists(moved))
        OpenSheet(moved);
}

void TScreen::BringToFront()
{
    if (TApplication* application = TApplication::Current(); application != nullptr && !application->IsActivated())
        application->BringToFront(false);
}

void TScreen::HandleVolumeChanged(TDictionary*)
{
    if (!IsSheetFolderMountable())
        return;
    const std::string folderPath = SheetFolderPath();
    if (!IsSheetFolderAvailable()) {
        BringToFront();
        ShowAlert(kCFUserNotificationNoteAlertLevel, "Note", "SheetFolderUnmounted", folderPath);
        mountNotice_ = false;
        if (strip_ != nullptr) {
            strip_->CloseActiveSheet();
            strip_->Update();
        }
    } else if (!mountNotice_) {
        BringToFront();
        ShowAlert(kCFUserNotificationNoteAlertLevel, "Note", "SheetFolderMounted", folderPath);
        mountNotice_ = true;
        if (strip_ == nullptr)
            ToggleSheets();
        else
            strip_->Update();
    }
}

void TScreen::HandleSelectedTask(TDictionary* params)
{
    auto* details = dynamic_cast<TTypeDictionary*>(params);
    CFStringRef sheet = details != nullptr ? details->CopyStringValue("sheet") : nullptr;
    if (sheet == nullptr) {
        Diagnostics::WriteLine("The sheet can not be found!");
        SysBeep(1);
        return;
    }
    const std::string path = Text(sheet);
    CFRelease(sheet);
    // Only a sheet of our own folder is opened for the request.
    FSRef file{};
    struct stat info;
    const bool usable = HasSheetExtension(path) && path.front() == '/' && stat(path.c_str(), &info) == 0 &&
                        S_ISREG(info.st_mode) && FSGetPathRef(ShortString(path), file) &&
                        IsFileInsideFolder(file, GetSheetFolder());
    if (!usable) {
        Diagnostics::WriteLine("Notice: The request to show a task of " + FileAccess::ForMessage(path) +
                               " was ignored: it is no sheet file of the sheet folder.");
        return;
    }
    // Only a request the program takes brings it forward.
    BringToFront();
    const FSRef open = GetSheetFile();
    if (sheetPath_ == nullptr || CanonicalPath(FSGetPathText(open)) != CanonicalPath(path)) {
        OpenSheet(file);
        if (sheetPath_ == nullptr || CanonicalPath(Text(sheetPath_)) != CanonicalPath(path))
            return;
    }
    TTypeDictionary* locate = TTypeDictionary::Create();
    locate->SetValue("sheet", details->GetValue("sheet"));
    if (void* task = details->GetValue("task"))
        locate->SetValue("task", task);
    PostNotification(kLocateTaskNotification, locate);
    locate->Release();
}

}  // namespace brindlet
