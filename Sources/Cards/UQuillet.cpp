#include "UQuillet.h"

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TDictionaryUnit.h>
#include <Units/Utilities/CarbonUtilities.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreServices/CoreServices.h>

BRINDLET_DEFINE_CLASS(TQuillet, TPageCard)

namespace {

// A note card takes no less room than this.
constexpr CGFloat kMinimumWidth = 200;
constexpr CGFloat kMinimumHeight = 140;
// The text keeps this far from the card's sides; the field adds room for
// its scroller.
constexpr CGFloat kTextInset = 20;
constexpr CGFloat kScrollerRoom = 11;
// The "no write" icon of a locked card: its size and place, and alpha.
constexpr CGFloat kLockIconSize = 16;
constexpr CGFloat kLockIconInset = 8;
constexpr Float32 kLockIconAlpha = 0.7f;
// The card scroller's opacity over the text.
constexpr Float32 kScrollerOpacity = 0.5f;
// With the reader open, a page change edits again after this delay.
constexpr double kReaderEditDelay = 0.5;

CGImageRef gNoWriteIcon = nullptr;

TPreferenceHandlerApplication* Prefs()
{
    return TApplication::Prefs();
}

// The system's "no write" icon, from the icon theme, made once.
CGImageRef NoWriteIcon()
{
    if (gNoWriteIcon == nullptr) {
        if (IconRef icon = GetSystemIcon(kNoWriteIcon)) {
            gNoWriteIcon = IconRefCreateCGImage(icon, size_t(kLockIconSize), nullptr);
            ReleaseIconRef(icon);
        }
    }
    return gNoWriteIcon;
}

}  // namespace

void InitializeUQuilletUnit()
{
    RegisterClass(TQuillet::StaticClass());
    RegisterClass(TNotePage::StaticClass());
    RegisterArchiveCheck(TQuillet::StaticClass(), &TQuillet::AcceptsArchive);
    RegisterArchiveCheck(TNotePage::StaticClass(), &TNotePage::AcceptsArchive);
    InitializeUEmbeddedCardUnit();
    RegisterClass(TEmbeddedQuillet::StaticClass());
    InitializeUQuilletTabs();
    // The icon theme may have changed (tests set their own): asked afresh.
    CGImageRelease(gNoWriteIcon);
    gNoWriteIcon = nullptr;
}

// ---- life cycle ----

void TQuillet::Initialize()
{
    // New note cards hold rich text; the format is known before the first
    // page is shown.
    if (format_ != kQuilletPlainText && format_ != kQuilletRichText)
        format_ = kQuilletRichText;
    Inherited::Initialize();
    if (restoreMinimizeHeight_ <= 0)
        restoreMinimizeHeight_ = Float32(GetFrame().size.height);
    // The editing session tells its delegate, the card, of its end and of
    // every change of the text.
    RegisterMethod(kTextFieldStopEditingDelegate, BRINDLET_METHOD(TQuillet, HandleStoppedEditing));
    RegisterMethod(kTextFieldTextChangedDelegate, BRINDLET_METHOD(TQuillet, HandleTextChanged));
    ObserveNotification(kReaderExitingNotification, BRINDLET_METHOD(TQuillet, HandleReaderExiting));
    SetMinimumSize(kMinimumWidth, kMinimumHeight);
    // A card read with tabs shows the first (its own).
    if (embeddedCards_ == nullptr)
        embeddedCards_ = TObjectArray::Create();
    else if (HasEmbeddedCards())
        SelectEmbeddedCard(static_cast<TEmbeddedQuillet*>(embeddedCards_->GetValue(0)));
}

void TQuillet::Deallocate()
{
    TTimer::Terminate(editTimer_);
    // The session edits a page of this card: it ends without telling a
    // card that is going.
    if (editing_ && TEditSession::IsEditing() && TEditSession::SharedSession()->GetDelegate() == this) {
        editing_ = false;
        TEditSession::SharedSession()->RemoveDelegate();
        TEditSession::StopEditing();
    }
    currentPage_ = nullptr;
    ForgetEmbeddedCards();
    Inherited::Deallocate();
}

void TQuillet::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* other = dynamic_cast<TQuillet*>(source);
    if (other == nullptr)
        return;
    format_ = other->format_;
    preventEditing_ = other->preventEditing_;
    restoreMinimizeHeight_ = other->restoreMinimizeHeight_;
    CopyOwnPages(other);
}

// ---- archive ----

void TQuillet::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    archiver->SetIntegerValue("format", format_);
    archiver->SetBooleanValue("preventEditing", preventEditing_);
    archiver->SetFloatValue("restoreMinimizeHeight", restoreMinimizeHeight_);
    EncodeEmbeddedCards(archiver);
}

bool TQuillet::AcceptsArchive(TArchiver* archiver)
{
    if (archiver->GetValue("embeddedCards") == nullptr)
        return true;
    // A card with a tab that cannot be read whole is kept as read, so that
    // none of its tabs is lost.
    TArchiver* list = archiver->CopyArchive("embeddedCards");
    bool accepted = list != nullptr && CanRebuildFromArchive(list, &TObjectArray::StaticClass());
    for (SInt32 index = 0; accepted && index <= list->Limit(); ++index) {
        TArchiver* holder = list->CopyArchive(index);
        accepted = holder != nullptr && CanRebuildFromArchive(holder, &TEmbeddedQuillet::StaticClass());
        if (holder != nullptr)
            holder->Release();
    }
    if (list != nullptr)
        list->Release();
    return accepted;
}

void TQuillet::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    if (archiver->ContainsKey("format")) {
        format_ = archiver->GetIntegerValue("format");
        if (format_ != kQuilletPlainText && format_ != kQuilletRichText)
            format_ = kQuilletRichText;
    }
    preventEditing_ = archiver->GetBooleanValue("preventEditing");
    if (archiver->ContainsKey("restoreMinimizeHeight"))
        restoreMinimizeHeight_ = archiver->GetFloatValue("restoreMinimizeHeight");
    if (archiver->GetValue("embeddedCards") != nullptr) {
        ForgetEmbeddedCards();
        embeddedCards_ =
            AllocateFromArchiveAs<TObjectArray>(archiver, ShortString("embeddedCards"), static_cast<void*>(nullptr));
    }
}

// ---- the text ----

NSAttributeDictionary* TQuillet::CopyTextAttributes()
{
    NSAttributeDictionary* attributes = NSAttributeDictionary::newAttributes();
    NSColor* color = GetBaseTextColor();
    attributes->setForegroundColor(color != nullptr ? color : NSColor::blackColor());
    if (Prefs() != nullptr) {
        const ShortString family = Prefs()->GetStringValue("list-font-family");
        const SInt32 size = Prefs()->GetIntegerValue("list-font-size");
        // A family that is not installed leaves the font to the text view.
        if (!family.IsEmpty())
            if (NSFont* font = NSFont::fontWithName(NSStringUtilities::stringWithPascalString(family), size))
                attributes->setFont(font);
    }
    return attributes;
}

CGRect TQuillet::GetTextFrame()
{
    // The face tells where the interior lies: drawn first when it never was.
    if (CGRectIsEmpty(GetInteriorFrame()))
        CompositeImage();
    CGRect frame = GetContentFrame();
    if (IsTab() && (GetTabEdge() == 2 || GetTabEdge() == 3))
        frame.size.width = std::max<CGFloat>(0, frame.size.width - kTextInset);
    else
        frame = CGRectInset(frame, kTextInset, 0);
    return frame;
}

CGRect TQuillet::GetEditingFrame()
{
    CGRect frame = GetTextFrame();
    frame.size.width += kScrollerRoom;
    return frame;
}

CGRect TQuillet::GetTextImageFrame()
{
    return IsFocused() ? GetEditingFrame() : GetTextFrame();
}

CGSize TQuillet::GetMinimumSize()
{
    return CGSizeMake(kMinimumWidth, kMinimumHeight);
}

void TQuillet::ConvertFormat(SInt32 format)
{
    if (format != kQuilletPlainText && format != kQuilletRichText)
        return;
    const bool wasEditing = editing_;
    StopEditing();
    if (TObjectArray* pages = GetPages()) {
        for (void* page : *pages)
            if (auto* note = dynamic_cast<TNotePage*>(static_cast<TCardPage*>(page)))
                note->ConvertFormat(format);
    }
    format_ = format;
    SetNeedsComposite();
    UpdateFace();
    PostNotification(kSyncSheetChanged);
    if (wasEditing)
        Edit();
}

void TQuillet::SetPreventEditing(bool flag)
{
    preventEditing_ = flag;
    if (currentPage_ != nullptr)
        currentPage_->UpdateTextField();
    UpdateFace();
    PostNotification(kSyncSheetChanged);
}

// ---- editing ----

void TQuillet::Edit()
{
    TTimer::Terminate(editTimer_);
    auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas());
    // Not while the card grows or curls: the field would not follow it.
    if (editing_ || IsMinimized() || !IsEditable() || IsEditingTitle() || IsTabShut() || canvas == nullptr ||
        !IsFocused() || currentPage_ == nullptr || IsTransitioning())
        return;
    TEditSession::StopEditing();
    const CGRect frame = ConvertRectToCanvas(GetEditingFrame());
    if (TTextField* kept = currentPage_->GetKeptField()) {
        // The field of the page's last edit, with its undo and scroll.
        currentPage_->UpdateTextField(kept);
        TEditSession::StartEditing(kept, frame);
    } else {
        NSAttributeDictionary* attributes = CopyTextAttributes();
        TEditSession::StartEditing(nullptr, attributes, frame,
                                   kEditOptionScrollable | kEditOptionReturnInsertsLineBreak, canvas);
        attributes->release();
        TTextField* field = TEditSession::SharedField();
        if (field == nullptr)
            return;
        CardServices::ApplyCardScroller(field, GetColor(), kScrollerOpacity);
        field->textView()->setUsesFindPanel(true);
        field->textView()->setUsesFontPanel(true);
        currentPage_->Load();
    }
    if (TObject* session = TEditSession::SharedSession())
        session->SetDelegate(this);
    editing_ = TEditSession::IsEditing();
    SetNeedsComposite();
    UpdateFace();
}

void TQuillet::StopEditing()
{
    if (!editing_)
        return;
    editing_ = false;
    if (currentPage_ != nullptr)
        currentPage_->Save(true);
    // The session ends too, when it is still this card's (from its own
    // end, it is already ending).
    if (TEditSession::IsEditing() && TEditSession::SharedSession()->GetDelegate() == this)
        TEditSession::StopEditing();
    SetNeedsComposite();
    UpdateFace();
    PostNotification(kSyncSheetChanged);
}

void TQuillet::HandleStoppedEditing(TDictionary*)
{
    StopEditing();
}

void TQuillet::HandleTextChanged(TDictionary*)
{
    // Every change goes to the sheet, not only the end of the editing: the
    // screen saves it two seconds after the typing pauses.
    if (editing_)
        PostNotification(kSyncSheetChanged);
}

void TQuillet::EditLater(double delay)
{
    TTimer::Terminate(editTimer_);
    editTimer_ = TTimer::Create(delay, 0, BRINDLET_METHOD(TQuillet, HandleEditTimer), this, nullptr);
}

void TQuillet::HandleEditTimer(TObject*)
{
    TTimer::Terminate(editTimer_);
    Edit();
}

// ---- pages ----

TCardPage* TQuillet::HandleAllocatePage()
{
    return TNotePage::Create(this);
}

void TQuillet::HandlePageChanged()
{
    // Only this card's own editing ends: a new card's first page must not
    // end the editing of its title.
    StopEditing();
    currentPage_ = dynamic_cast<TNotePage*>(GetActivePage());
    NoteEmbeddedActivePage();
    if (!IsCanvasValid())
        return;
    if (CardServices::IsReaderActive())
        EditLater(kReaderEditDelay);
    else
        Edit();
}

void TQuillet::HandleRemovingPage(SInt32)
{
    StopEditing();
}

// ---- the reader ----

void TQuillet::EnterReader()
{
    const CardServices::ReaderHooks& reader = CardServices::GetReaderHooks();
    if (CardServices::IsReaderActive()) {
        if (reader.close != nullptr)
            reader.close();
        return;
    }
    if (editing_ && currentPage_ != nullptr)
        currentPage_->Save(false);
    if (reader.open == nullptr)
        return;
    TObjectArray* cards = TObjectArray::Create();
    TCard* selected = this;
    if (HasEmbeddedCards()) {
        for (void* value : *embeddedCards_)
            cards->AppendValue(static_cast<TEmbeddedQuillet*>(value)->GetRepresentedCard());
        if (selectedEmbedded_ != nullptr && selectedEmbedded_->GetRepresentedCard() != nullptr)
            selected = selectedEmbedded_->GetRepresentedCard();
    } else {
        cards->AppendValue(this);
    }
    reader.open(cards, GetCanvas(), selected);
    cards->Release();
}

void TQuillet::HandleReaderExiting(TDictionary* details)
{
    // The tab of the card the reader showed last, at the page it showed
    // (the notification names the reader's first card, not its last).
    const CardServices::ReaderHooks& reader = CardServices::GetReaderHooks();
    void* value = reader.activeCard != nullptr ? static_cast<TObject*>(reader.activeCard())
                  : details != nullptr         ? details->GetValue("card")
                                               : nullptr;
    auto* shown = value != nullptr && TObject::IsLiveObject(value)
                      ? dynamic_cast<TPageCard*>(static_cast<TObject*>(value))
                      : nullptr;
    auto* page = reader.activePage != nullptr ? dynamic_cast<TCardPage*>(reader.activePage()) : nullptr;
    if (shown != nullptr && HasEmbeddedCards()) {
        for (void* entry : *embeddedCards_) {
            auto* holder = static_cast<TEmbeddedQuillet*>(entry);
            if (holder->GetRepresentedCard() != shown)
                continue;
            const SInt32 index = shown->GetActivePageIndex();
            if (holder != selectedEmbedded_)
                SelectEmbeddedCard(holder);
            if (page != nullptr)
                SelectPage(page);
            else
                SelectPage(index);
        }
    }
    StopEditing();
}

CFMutableDictionaryRef TQuillet::GetReaderInfo()
{
    CFMutableDictionaryRef info =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (CFStringRef title = GetTitle())
        CFDictionarySetValue(info, CFSTR("label"), title);
    if (CGImageRef image = GetImage())
        CFDictionarySetValue(info, CFSTR("image"), image);
    return info;
}

// ---- card hooks ----

void TQuillet::HandleMouseUp(CGPoint point, OSStatus& status)
{
    Edit();
    Inherited::HandleMouseUp(point, status);
}

void TQuillet::HandleFocusChanged(bool focused)
{
    Inherited::HandleFocusChanged(focused);
    const CardServices::ReaderHooks& reader = CardServices::GetReaderHooks();
    if (CardServices::IsReaderActive()) {
        if (reader.showCard != nullptr)
            reader.showCard(this);
    } else if (!focused) {
        StopEditing();
        SetNeedsComposite();
    }
    Edit();
}

void TQuillet::HandleFrameChanged(CGRect frame)
{
    const CGSize before = GetFrame().size;
    Inherited::HandleFrameChanged(frame);
    // The field follows the card's size while the text is edited.
    if (editing_ && !CGSizeEqualToSize(before, frame.size))
        TEditSession::SetFrame(ConvertRectToCanvas(GetEditingFrame()));
}

void TQuillet::HandleDragWithin(TDrag* drag, CGPoint point)
{
    Inherited::HandleDragWithin(drag, point);
    // Text and images dragged over the text go to the text view.
    if (!IsMovingCard() && CGRectContainsPoint(GetTextFrame(), point))
        Edit();
}

bool TQuillet::HandleDragAccept(TDrag* drag)
{
    return !CardServices::IsReaderActive() && Inherited::HandleDragAccept(drag);
}

void TQuillet::HandleTitleChanged(CFStringRef text)
{
    Inherited::HandleTitleChanged(text);
    EditLater(0);
}

void TQuillet::HandleMinimizeChanged(bool minimized)
{
    if (!minimized)
        EditLater(0);
}

Float32 TQuillet::HandleMinimizing(bool minimizing)
{
    if (minimizing) {
        restoreMinimizeHeight_ = Float32(GetFrame().size.height);
        return Inherited::HandleMinimizing(minimizing);
    }
    return restoreMinimizeHeight_ > 0 ? restoreMinimizeHeight_ : Inherited::HandleMinimizing(minimizing);
}

// ---- the face ----

void TQuillet::HandleDrawComposite(CGContextRef context, bool& again, CGRect frame)
{
    Inherited::HandleDrawComposite(context, again, frame);
    if (preventEditing_ && !IsTabShut() && !IsMinimized() && !IsPrinting())
        DrawNoWriteIcon(context);
    if (!IsMinimized() && !IsTab() && !IsPrinting())
        DrawEmbeddedCards(context);
}

void TQuillet::DrawNoWriteIcon(CGContextRef context)
{
    CGImageRef icon = NoWriteIcon();
    if (icon == nullptr)
        return;
    const CGRect bounds = GetBounds();
    CGContextSaveGState(context);
    CGContextSetAlpha(context, kLockIconAlpha);
    CanvasDrawImage(
        context,
        CGRectMake(bounds.origin.x + kLockIconInset, bounds.origin.y + kLockIconInset, kLockIconSize, kLockIconSize),
        icon);
    CGContextRestoreGState(context);
}
