// The sheet strip: its cells and their list, outside changes, a card dropped
// on a cell, where the strip lies and when it shows, the mouse and drawing.
// Its menus lie in USheetBrowserMenus.cpp.
#include "USheetBrowser.h"

#include "UScreenInternal.h"

#include <Shared/SheetFiles.h>
#include <Sources/Cards/Editions.h>
#include <Sources/Cards/Names.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/TControlUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <Units/Classes/TDirectoryNotificationUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <AppKit/CFUserNotification.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/HITheme.h>
#include <Support/Diagnostics.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TSheetBrowser, TSheetStripProtocol)

namespace {

// Above every card, the one with the focus too (it takes 2^31).
constexpr Float32 kStripVerticalAxis = 4294967296.0f;
constexpr double kPollInterval = 1.0;

TSheetBrowser* sharedBrowser = nullptr;

TPreferenceHandlerApplication* Prefs()
{
    return TApplication::Prefs();
}

bool PrefBoolean(const ShortString& key)
{
    TPreferenceHandlerApplication* preferences = Prefs();
    return preferences != nullptr && preferences->GetBooleanValue(key);
}

SInt32 PrefInteger(const ShortString& key, SInt32 fallback)
{
    TPreferenceHandlerApplication* preferences = Prefs();
    if (preferences == nullptr || !preferences->ContainsValue(key))
        return fallback;
    return preferences->GetIntegerValue(key);
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

// What the cards ask of the strip they are moved over.
bool HookIsStrip(TSprite* sprite)
{
    return dynamic_cast<TSheetBrowser*>(sprite) != nullptr;
}

bool HookAllowsDrop(TSprite* sprite, CGPoint point)
{
    auto* strip = dynamic_cast<TSheetBrowser*>(sprite);
    return strip != nullptr && strip->IsVisible() && strip->AllowDropLocation(point);
}

void HookSetTrackingCard(TSprite* sprite, TCardProtocol* card)
{
    if (auto* strip = dynamic_cast<TSheetBrowser*>(sprite))
        strip->SetTrackingCard(card);
}

void HookDropTrackingCard(TSprite* sprite, TCardProtocol* card)
{
    auto* strip = dynamic_cast<TSheetBrowser*>(sprite);
    if (strip == nullptr)
        return;
    if (strip->GetTrackingCard() != card)
        strip->SetTrackingCard(card);
    strip->DropTrackingCard();
}

TSheetStripProtocol* MakeStrip(const FSRef& folder, TSpriteLayer* layer)
{
    return TSheetBrowser::Create(folder, layer);
}

}  // namespace

std::vector<CGRect> LayOutSheetCells(size_t count, CGRect view, SInt32 ratio, SInt32 location, CGSize& stripSize)
{
    std::vector<CGRect> frames;
    stripSize = CGSizeZero;
    if (count == 0 || ratio <= 0)
        return frames;
    const CGFloat width = view.size.width / ratio;
    const CGFloat height = view.size.height / ratio + kSheetTitleHeight;
    CGPoint cursor = CGPointMake(4, 4);
    CGFloat right = 0;
    CGFloat bottom = 0;
    const bool column = location == kStripLeft || location == kStripRight;
    const bool row = location == kStripTop || location == kStripBottom;
    for (size_t index = 0; index < count; ++index) {
        const CGRect frame = CGRectMake(cursor.x, cursor.y, width, height);
        frames.push_back(frame);
        right = std::max(right, CGRectGetMaxX(frame));
        bottom = std::max(bottom, CGRectGetMaxY(frame));
        if (column) {
            cursor.y += height + 2;
            // A new column before a cell would reach the last 100 points.
            if (cursor.y + height > view.size.height - 100) {
                cursor.y = view.origin.y + 6;
                cursor.x += width + 4;
            }
        } else if (row) {
            cursor.x += width + 4;
            if (cursor.x + width > view.size.width) {
                cursor.x = view.origin.x + 6;
                cursor.y += height + 26;
            }
        }
    }
    // The boxes lie 12 points in from their cell frames, with a margin.
    if (column || row)
        stripSize = CGSizeMake(std::trunc(right + kSheetBoxOffset + 4), std::trunc(bottom + kSheetBoxOffset + 4));
    return frames;
}

// ---- life ----

TSheetBrowser* TSheetBrowser::Create(const FSRef& folder, TSpriteLayer* layer)
{
    TSheetBrowser* strip = AllocateInstance<TSheetBrowser>();
    strip->folder_ = FSGetPathText(folder);
    // Sized before it joins the layer: a sprite of no size is never drawn
    // (it does not meet the layer's visible bounds).
    strip->SetSize(1, 1);
    Place(strip, CGPointZero, layer);
    // One reference for the layer that holds the sprite, one for the screen.
    if (layer != nullptr)
        strip->Retain();
    return strip;
}

void TSheetBrowser::Install()
{
    TScreen::SetStripMaker(&MakeStrip);
    CardServices::SheetStripHooks hooks;
    hooks.isStrip = &HookIsStrip;
    hooks.allowsDrop = &HookAllowsDrop;
    hooks.setTrackingCard = &HookSetTrackingCard;
    hooks.dropTrackingCard = &HookDropTrackingCard;
    CardServices::SetSheetStripHooks(hooks);
}

TSheetBrowser* TSheetBrowser::SharedBrowser()
{
    return sharedBrowser;
}

bool TSheetBrowser::IsSheetSelected()
{
    return sharedBrowser != nullptr && sharedBrowser->HasSelection();
}

void TSheetBrowser::Initialize()
{
    Inherited::Initialize();
    SetVerticalAxis(kStripVerticalAxis);
    SetSize(1, 1);
    SetSupportsArchiving(false);
    ObserveNotification(kControlValueChangedNotification, BRINDLET_METHOD(TSheetBrowser, HandleSheetPreferences));
    ObserveNotification(kMonitorsChangedNotification, BRINDLET_METHOD(TSheetBrowser, HandleMonitorsChanged));
    ObserveNotification(kApplicationActivatedNotification, BRINDLET_METHOD(TSheetBrowser, HandleActivated));
    ObserveNotification(kApplicationDeactivatedNotification, BRINDLET_METHOD(TSheetBrowser, HandleDeactivated));
    ReadPreferences();
    sharedBrowser = this;
    WatchFolder();
    pollTimer_ =
        TTimer::Create(kPollInterval, kPollInterval, BRINDLET_METHOD(TSheetBrowser, HandlePollTimer), this, nullptr);
    shown_ = PrefBoolean("projects-open");
    ApplyVisibility();
    Update();
}

void TSheetBrowser::Deallocate()
{
    if (sharedBrowser == this)
        sharedBrowser = nullptr;
    ReleaseObject(watch_);
    TTimer::Terminate(pollTimer_);
    RemoveObservedNotifications();
    ClearCells();
    ReleaseObject(trackingCard_);
    Inherited::Deallocate();
}

void TSheetBrowser::ReadPreferences()
{
    ratio_ = SheetStripRatio();
    location_ = PrefInteger("TPreferences.sheetLocation", kStripLeft);
}

// ---- the protocol ----

bool TSheetBrowser::IsActivePath(const std::string& path) const
{
    if (activePath_.empty())
        return false;
    if (path == activePath_)
        return true;
    const std::string canonical = CanonicalPath(path);
    return !canonical.empty() && canonical == CanonicalPath(activePath_);
}

void TSheetBrowser::SetActive(const FSRef& file)
{
    activePath_ = FSGetPathText(file);
    activeCell_ = nullptr;
    for (TSheetCell* cell : cells_) {
        if (IsActivePath(cell->GetPath())) {
            activeCell_ = cell;
            break;
        }
    }
    UpdateSheetMenu();
    UpdateFace();
}

FSRef TSheetBrowser::GetActive() const
{
    FSRef file{};
    if (!activePath_.empty()) {
        const CFRef<CFStringRef> path(CFStringCreateWithUTF8(activePath_));
        FSGetPathRef(path.get(), file);
    }
    return file;
}

TSheetCell* TSheetBrowser::FindCell(const std::string& path) const
{
    for (TSheetCell* cell : cells_) {
        if (cell->GetPath() == path)
            return cell;
    }
    const std::string canonical = CanonicalPath(path);
    for (TSheetCell* cell : cells_) {
        if (!canonical.empty() && CanonicalPath(cell->GetPath()) == canonical)
            return cell;
    }
    return nullptr;
}

void TSheetBrowser::ImageChanged(const FSRef& file, CGImageRef image)
{
    TSheetCell* cell = FindCell(FSGetPathText(file));
    if (cell == nullptr)
        return;
    cell->SetImage(image);
    UpdateFace();
    UpdateSheetMenu();
}

void TSheetBrowser::Saved()
{
    if (activeCell_ != nullptr)
        activeCell_->Saved();
    TSystemResponder::PostNotification(kSheetSavedNotification);
}

void TSheetBrowser::UpdateFace()
{
    SetNeedsComposite();
    ForceUpdate();
}

void TSheetBrowser::SetFolder(const FSRef& folder)
{
    folder_ = FSGetPathText(folder);
    WatchFolder();
}

bool TSheetBrowser::IsShown()
{
    return IsVisible();
}

void TSheetBrowser::SetShown(bool shown)
{
    shown_ = shown;
    ApplyVisibility();
}

void TSheetBrowser::ApplyVisibility()
{
    bool visible = shown_;
    if (visible && PrefBoolean("TPreferences.placeOverDesktop")) {
        TApplication* application = TApplication::Current();
        visible = application == nullptr || application->IsActivated();
    }
    if (visible != IsVisible())
        SetVisible(visible);
}

CGSize TSheetBrowser::GetThumbnailSize()
{
    const CGRect view = GetScreenFrame();
    return CGSizeMake(std::floor(view.size.width / ratio_), std::floor(view.size.height / ratio_));
}

CGRect TSheetBrowser::GetScreenFrame()
{
    TSpriteCanvasProtocol* canvas = GetCanvas();
    return canvas != nullptr ? canvas->GetViewRect() : CGRectZero;
}

CFStringRef TSheetBrowser::CopyActiveTitle() const
{
    return activeCell_ != nullptr ? activeCell_->CopyDisplayName() : nullptr;
}

// ---- the list ----

void TSheetBrowser::ClearCells()
{
    hitCell_ = hoverCell_ = activeCell_ = pressedCell_ = nullptr;
    for (TSheetCell* cell : cells_)
        cell->Release();
    cells_.clear();
}

void TSheetBrowser::Update()
{
    // What a rebuild sets off (a question, a save) may ask for another one:
    // it runs once this one is done.
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    const TObjectRef<TSheetBrowser> hold = TObjectRef<TSheetBrowser>::Retain(this);
    updating_ = true;
    do {
        updateAgain_ = false;
        RebuildCells();
    } while (updateAgain_);
    updating_ = false;
}

void TSheetBrowser::RebuildCells()
{
    // A change of the open sheet that the poll has not seen yet is taken
    // before the list goes.
    if (activeCell_ != nullptr) {
        const TObjectRef<TSheetCell> active = TObjectRef<TSheetCell>::Retain(activeCell_);
        activeCell_->ReplaceSheetFile(true);
    }
    const bool hadActive = activeCell_ != nullptr;
    // Cells of files that are still there, unchanged, keep their thumbnails.
    std::map<std::string, TSheetCell*> previous;
    for (TSheetCell* cell : cells_)
        previous.emplace(cell->GetPath(), cell);
    cells_.clear();
    hitCell_ = hoverCell_ = activeCell_ = pressedCell_ = nullptr;
    for (const std::string& path : ListSheetFiles(folder_)) {
        TSheetCell* cell = nullptr;
        if (auto found = previous.find(path); found != previous.end()) {
            cell = found->second;
            previous.erase(found);
            if (cell->GetStamp() != CopyFileStamp(cell->GetFile()))
                cell->Reload();
        } else {
            cell = TSheetCell::Create(this, path);
        }
        cells_.push_back(cell);
        if (activeCell_ == nullptr && IsActivePath(path))
            activeCell_ = cell;
    }
    for (auto& [path, cell] : previous)
        cell->Release();
    ++generation_;

    if (hadActive && activeCell_ == nullptr && !activePath_.empty() && !FileExists(activePath_) &&
        folder_ == previousFolder_) {
        Diagnostics::WriteLine("Notice: sheet file was removed externally from disk.");
        auto* owner = dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
        // Changes not yet written may go back under the same name; then the
        // sheet stays open and the list is read again.
        if (owner != nullptr && owner->RestoreRemovedSheet()) {
            updateAgain_ = true;
        } else {
            if (owner == nullptr || !owner->HasUnsavedChanges())
                screen::ShowAlert(kCFUserNotificationNoteAlertLevel, "Note", "SheetMovedExternally", activePath_);
            CloseActive();
        }
    }
    previousFolder_ = folder_;
    UpdateSheetMenu();
    relayout_ = true;
    UpdateFace();
    UpdateScreenLocation();
}

void TSheetBrowser::CloseActive()
{
    activeCell_ = nullptr;
    auto* owner = dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
    if (owner != nullptr)
        owner->CloseSheet();
    // A sheet that stays open (its changes could not be left) stays active.
    if (owner != nullptr && owner->IsSheetOpen())
        SetActive(owner->GetSheetFile());
    else
        activePath_.clear();
    UpdateFace();
}

void TSheetBrowser::ReloadActiveCell()
{
    if (activeCell_ == nullptr)
        return;
    const TObjectRef<TSheetCell> cell = TObjectRef<TSheetCell>::Retain(activeCell_);
    SetActive(cell->GetFile());
    cell->Reload();
    Transition(cell.get());
    UpdateFace();
}

void TSheetBrowser::Transition(TSheetCell* cell)
{
    if (TScreenProtocol* owner = TScreenProtocol::SharedScreen())
        owner->InvokeMethod(kLoadSheetCellMethod, static_cast<TObject*>(cell));
    UpdateFace();
}

void TSheetBrowser::OpenCellAtIndex(SInt32 index)
{
    if (index >= 0 && index < GetCount())
        cells_[size_t(index)]->Open();
}

// ---- outside changes ----

void TSheetBrowser::WatchFolder()
{
    FSRef folder{};
    const CFRef<CFStringRef> path(CFStringCreateWithUTF8(folder_));
    FSGetPathRef(path.get(), folder);
    if (watch_ != nullptr && FSCompare(watch_->GetFolder(), folder))
        return;
    // The old folder's watch ends before the new one starts.
    ReleaseObject(watch_);
    if (folder.path[0] == '\0')
        return;
    watch_ = TDirectoryNotification::Create(folder);
    watch_->SetAction(BRINDLET_METHOD(TSheetBrowser, HandleFolderChanged));
    watch_->SetTarget(this);
}

void TSheetBrowser::HandleFolderChanged(void*)
{
    Update();
}

void TSheetBrowser::HandlePollTimer(TObject*)
{
    PollCells();
}

void TSheetBrowser::PollCells()
{
    if (updating_)
        return;
    const TObjectRef<TSheetBrowser> hold = TObjectRef<TSheetBrowser>::Retain(this);
    const UInt32 generation = generation_;
    std::vector<TObjectRef<TSheetCell>> cells;
    for (TSheetCell* cell : cells_)
        cells.push_back(TObjectRef<TSheetCell>::Retain(cell));
    for (const auto& cell : cells) {
        // What a cell set off rebuilt the list: the old one is done with.
        if (generation != generation_)
            return;
        struct stat info;
        if (stat(cell->GetPath().c_str(), &info) == 0 && info.st_size > 0)
            cell->ReplaceSheetFile(true);
    }
}

void TSheetBrowser::HandleActivated(TDictionary*)
{
    if (pollTimer_ != nullptr)
        pollTimer_->Resume();
    ApplyVisibility();
}

void TSheetBrowser::HandleDeactivated(TDictionary*)
{
    if (pollTimer_ != nullptr)
        pollTimer_->Pause();
    ApplyVisibility();
}

// ---- a card over the strip ----

TSheetCell* TSheetBrowser::CellAtPoint(CGPoint point)
{
    hitCell_ = nullptr;
    const CGPoint local = ConvertPointToLocal(point);
    for (TSheetCell* cell : cells_) {
        if (CGRectContainsPoint(cell->GetContentFrame(), local) || CGRectContainsPoint(cell->GetTitleFrame(), local) ||
            CGRectContainsPoint(cell->GetCloseFrame(), local)) {
            hitCell_ = cell;
            break;
        }
    }
    return hitCell_;
}

void TSheetBrowser::SetTrackingCard(TCardProtocol* card)
{
    RetainObject(trackingCard_, card);
    UpdateFace();
}

bool TSheetBrowser::AllowDropLocation(CGPoint point)
{
    TSheetCell* cell = CellAtPoint(point);
    return cell != nullptr && cell != activeCell_;
}

void TSheetBrowser::DropTrackingCard()
{
    TSpriteCanvasProtocol* canvas = GetCanvas();
    if (trackingCard_ != nullptr && canvas != nullptr)
        DropCard(trackingCard_, canvas->GetCursor().lastLocation);
    ReleaseObject(trackingCard_);
    SetThemeCursor(kThemeArrowCursor);
    UpdateFace();
}

bool TSheetBrowser::DropCard(TCardProtocol* card, CGPoint point)
{
    TSheetCell* cell = CellAtPoint(point);
    if (card == nullptr || cell == nullptr || cell == activeCell_)
        return false;
    const TObjectRef<TCardProtocol> heldCard = TObjectRef<TCardProtocol>::Retain(card);
    const TObjectRef<TSheetCell> heldCell = TObjectRef<TSheetCell>::Retain(cell);
    if (!cell->AddCard(card, ConvertPointToLocal(point)))
        return false;
    // The card lives in the other sheet now; this one is saved without it.
    card->Remove();
    PostNotification(kSyncSheetChanged);
    return true;
}

}  // namespace brindlet
