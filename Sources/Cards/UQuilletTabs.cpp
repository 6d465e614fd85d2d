// The note card as a host of other note cards: a note card dragged onto it
// is taken in as a tab, the tabs hang along the card's foot, the host
// shows and edits the pages of the selected one, tabs that do not fit are
// reached through the overflow menu, and a double click on a tab gives its
// card back to the canvas. The host's own text is its first tab; after a
// load that tab holds a copy of the host read from the file, so it is told
// by its identifier, never by the object.
#include "UQuillet.h"

#include <SpriteEngine/Additions/SCTextField.h>
#include <SpriteEngine/SCAnimation.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/CocoaUtilities.h>

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSTextDrawing.h>
#include <CoreServices/SystemSound.h>

#include <algorithm>
#include <cmath>

BRINDLET_DEFINE_CLASS(TEmbeddedQuillet, TEmbeddedCard)
BRINDLET_DEFINE_CLASS(TOverflowMenu, TMenu)

namespace {

// The tabs: titles cut at 150 points, 20 points of room around a title,
// 32 high, 6 apart; the row keeps 36 points clear at each side and hangs
// 6 points below the card's foot.
constexpr CGFloat kTabTitleWidth = 150;
constexpr CGFloat kTabPadding = 20;
constexpr CGFloat kTabHeight = 32;
constexpr CGFloat kTabGap = 6;
constexpr CGFloat kTabRowMargin = 36;
constexpr CGFloat kTabHang = 6;
constexpr CGFloat kTabRadius = 6;
constexpr CGFloat kTabLineWidth = 4;
constexpr CGFloat kTabTitleHeight = 12;
constexpr CGFloat kDropTargetLineWidth = 8;
// The tabs' layout mode (the only one drawn).
constexpr SInt32 kTabsLayoutMode = 2;
constexpr double kTopVerticalAxis = 2147483648.0;
constexpr SInt32 kDetachSpeed = 40;
// Page indicators stand above the tabs, the text above them.
constexpr CGFloat kTabsRoom = kTabHeight - kTabHang;

CGImageRef gOverflowImage = nullptr;

TQuillet* AsQuillet(TCard* card)
{
    return dynamic_cast<TQuillet*>(card);
}

}  // namespace

void InitializeUQuilletTabs()
{
    RegisterClass(TOverflowMenu::StaticClass());
    CGImageRelease(gOverflowImage);
    gOverflowImage = CGImageLoadFromResource("overflow.png", "Images");
}

// ---- the holder of a note card ----

TEmbeddedQuillet* TEmbeddedQuillet::Create(TQuillet* card)
{
    TEmbeddedQuillet* holder = Allocate();
    RetainObject(holder->card_, static_cast<TCard*>(card));
    holder->Initialize();
    return holder;
}

TEmbeddedQuillet* TEmbeddedQuillet::CreateForHost(TQuillet* host)
{
    TEmbeddedQuillet* holder = Allocate();
    holder->card_ = host;
    holder->weakCard_ = true;
    holder->Initialize();
    return holder;
}

void TEmbeddedQuillet::Initialize()
{
    Inherited::Initialize();
    if (auto* card = dynamic_cast<TPageCard*>(GetRepresentedCard()))
        RetainObject(pages_, card->GetPages());
}

void TEmbeddedQuillet::Deallocate()
{
    ReleaseObject(pages_);
    if (weakCard_)
        card_ = nullptr;
    Inherited::Deallocate();
}

void TEmbeddedQuillet::SetOverflow(bool flag)
{
    overflowed_ = flag;
    if (flag)
        SetFrame(CGRectZero);
}

// ---- the overflow menu ----

TOverflowMenu* TOverflowMenu::Create(TQuillet* host)
{
    TOverflowMenu* menu = Allocate();
    menu->host_ = host;
    if (host != nullptr && host->GetUUID() != nullptr)
        menu->hostID_ = static_cast<CFUUIDRef>(CFRetain(host->GetUUID()));
    menu->Initialize();
    return menu;
}

void TOverflowMenu::Initialize()
{
    Inherited::Initialize();
    RegisterMethod("HandleSelection", BRINDLET_METHOD(TOverflowMenu, HandleSelection));
    TQuillet* host = GetHost();
    if (host == nullptr || !host->HasEmbeddedCards())
        return;
    for (void* value : *host->GetEmbeddedCards()) {
        auto* holder = static_cast<TEmbeddedQuillet*>(value);
        if (!holder->IsOverflowed() || holder->GetRepresentedCard() == nullptr)
            continue;
        TMenuItem* item = TMenuItem::Create(holder->GetRepresentedCard()->GetTitle(), "HandleSelection", this);
        item->SetDataProperty("embeddedCard", sizeof holder, &holder);
        item->SetChecked(host->IsEmbeddedCardSelected(holder));
        AppendItem(item);
        item->Release();
    }
}

void TOverflowMenu::Deallocate()
{
    if (hostID_ != nullptr)
        CFRelease(hostID_);
    hostID_ = nullptr;
    host_ = nullptr;
    Inherited::Deallocate();
}

TQuillet* TOverflowMenu::GetHost() const
{
    // Not retained: the host counts only while it is still the same card.
    if (host_ == nullptr || !TObject::IsLiveObject(host_))
        return nullptr;
    auto* host = dynamic_cast<TQuillet*>(static_cast<TObject*>(host_));
    if (host == nullptr || host->IsDestroying() || hostID_ == nullptr || host->GetUUID() == nullptr ||
        !CFEqual(host->GetUUID(), hostID_))
        return nullptr;
    return host;
}

void TOverflowMenu::HandleSelection(TObject* item)
{
    TQuillet* host = GetHost();
    TEmbeddedQuillet* holder = nullptr;
    if (host == nullptr || item == nullptr || !item->GetDataProperty("embeddedCard", &holder))
        return;
    // Only a holder the host still has.
    if (host->GetEmbeddedCards() == nullptr || host->GetEmbeddedCards()->GetIndex(holder) < 0)
        return;
    host->SelectEmbeddedCard(holder);
}

// ---- the host: its tabs ----

bool TQuillet::IsOwnEmbeddedCard(const TEmbeddedQuillet* holder) const
{
    if (holder == nullptr)
        return false;
    TCard* card = holder->GetRepresentedCard();
    return card == this || CompareCards(card, const_cast<TQuillet*>(this));
}

bool TQuillet::IsEmbeddedCardSelected(TEmbeddedQuillet* holder, bool excludeHost) const
{
    if (selectedEmbedded_ == nullptr || holder == nullptr)
        return false;
    if (excludeHost && IsOwnEmbeddedCard(selectedEmbedded_))
        return false;
    return selectedEmbedded_ == holder ||
           CompareCards(selectedEmbedded_->GetRepresentedCard(), holder->GetRepresentedCard());
}

void TQuillet::ForgetEmbeddedCards()
{
    selectedEmbedded_ = nullptr;
    ReleaseObject(embeddedCards_);
}

void TQuillet::SelectEmbeddedCard(TEmbeddedQuillet* holder)
{
    if (holder == nullptr || holder->GetPages() == nullptr)
        return;
    StopEditing();
    selectedEmbedded_ = holder;
    SetPages(holder->GetPages());
    SInt32 index = 0;
    if (holder->GetRepresentedCard() == this)
        index = ownActivePage_;
    else if (auto* card = dynamic_cast<TPageCard*>(holder->GetRepresentedCard()))
        index = card->GetActivePageIndex();
    SelectPage(index >= 0 && index < CountPages() ? index : 0);
    SetNeedsComposite();
    UpdateFace();
}

void TQuillet::NoteEmbeddedActivePage()
{
    if (selectedEmbedded_ == nullptr)
        return;
    TCard* card = selectedEmbedded_->GetRepresentedCard();
    if (card == this) {
        ownActivePage_ = GetActivePageIndex();
        return;
    }
    if (IsOwnEmbeddedCard(selectedEmbedded_))
        ownActivePage_ = GetActivePageIndex();
    if (auto* pageCard = dynamic_cast<TPageCard*>(card))
        pageCard->SetActivePage(GetActivePageIndex());
}

void TQuillet::NextTab()
{
    const SInt32 index = embeddedCards_ != nullptr ? embeddedCards_->GetIndex(selectedEmbedded_) : -1;
    if (index < 0)
        return;
    const SInt32 next = index + 1 >= embeddedCards_->Count() ? 0 : index + 1;
    SelectEmbeddedCard(static_cast<TEmbeddedQuillet*>(embeddedCards_->GetValue(next)));
}

void TQuillet::PreviousTab()
{
    const SInt32 index = embeddedCards_ != nullptr ? embeddedCards_->GetIndex(selectedEmbedded_) : -1;
    if (index < 0)
        return;
    const SInt32 previous = index == 0 ? embeddedCards_->Count() - 1 : index - 1;
    SelectEmbeddedCard(static_cast<TEmbeddedQuillet*>(embeddedCards_->GetValue(previous)));
}

void TQuillet::EncodeEmbeddedCards(TArchiver* archiver)
{
    if (!HasEmbeddedCards())
        return;
    // "pages" and "activePage" are the host's own, also while another tab
    // shows: the shown list is that card's, archived with it.
    if (selectedEmbedded_ != nullptr && !IsOwnEmbeddedCard(selectedEmbedded_)) {
        for (void* value : *embeddedCards_) {
            auto* own = static_cast<TEmbeddedQuillet*>(value);
            if (!IsOwnEmbeddedCard(own) || own->GetPages() == nullptr)
                continue;
            archiver->SetIntegerValue("activePage", ownActivePage_);
            TArchiver* pages = own->GetPages()->CopyArchive();
            archiver->SetArchive("pages", pages);
            pages->Release();
            break;
        }
    }
    // The host's own tab archives the host: its list is not written twice.
    if (archivingEmbedded_)
        return;
    archivingEmbedded_ = true;
    TArchiver* list = embeddedCards_->CopyArchive();
    archivingEmbedded_ = false;
    archiver->SetArchive("embeddedCards", list);
    list->Release();
}

void TQuillet::CopyOwnPages(TQuillet* source)
{
    TEmbeddedQuillet* selected = source->selectedEmbedded_;
    if (selected == nullptr || source->IsOwnEmbeddedCard(selected))
        return;
    for (void* value : *source->embeddedCards_) {
        auto* own = static_cast<TEmbeddedQuillet*>(value);
        if (!source->IsOwnEmbeddedCard(own) || own->GetPages() == nullptr)
            continue;
        TObjectArray* pages = TObjectArray::Create();
        for (void* page : *own->GetPages()) {
            if (TObject* copy = static_cast<TCardPage*>(page)->Copy(this)) {
                pages->AppendValue(copy);
                copy->Release();
            }
        }
        SetPages(pages);
        pages->Release();
        SetActivePage(source->ownActivePage_);
        ClampActivePage();
        return;
    }
}

// ---- taking a card in and giving it back ----

void TQuillet::AttachEmbeddedCard(TQuillet* card)
{
    if (card == nullptr || card == this || card->HasEmbeddedCards() || embeddedCards_ == nullptr)
        return;
    const auto hold = TObjectRef<TQuillet>::Retain(card);
    // Its text is stored before its pages change hands.
    card->StopEditing();
    if (!HasEmbeddedCards()) {
        // The host's own pages become its first tab.
        ownActivePage_ = GetActivePageIndex();
        TEmbeddedQuillet* own = TEmbeddedQuillet::CreateForHost(this);
        embeddedCards_->AppendValue(own);
        own->Release();
        selectedEmbedded_ = own;
    }
    TEmbeddedQuillet* holder = TEmbeddedQuillet::Create(card);
    embeddedCards_->AppendValue(holder);
    holder->Release();
    SelectEmbeddedCard(holder);
    card->SetObscured(false);
    GiveFocus();
    if (card->GetLayer() != nullptr && !card->IsDestroying()) {
        // The layer's reference comes off with it: the holder keeps the
        // card. Let go on the next pass, so that the card outlives its place
        // in the layer's list of sprites leaving, which goes at the frame.
        card->Detach();
        card->Autorelease();
    }
    ContrainFrameLimits();
    SetNeedsComposite();
    UpdateFace();
    PostNotification(kSyncSheetChanged);
}

void TQuillet::DetachEmbeddedCard(TEmbeddedQuillet* holder)
{
    if (holder == nullptr || embeddedCards_ == nullptr || embeddedCards_->GetIndex(holder) < 0 ||
        IsOwnEmbeddedCard(holder))
        return;
    TQuillet* card = AsQuillet(holder->GetRepresentedCard());
    TSpriteLayerProtocol* layer = GetLayer();
    if (card == nullptr || layer == nullptr)
        return;
    StopEditing();
    const auto holdHolder = TObjectRef<TEmbeddedQuillet>::Retain(holder);
    const auto holdCard = TObjectRef<TQuillet>::Retain(card);
    const CGRect tab = holder->GetFrame();

    // The host shows another tab first, so the card's pages are its own again.
    embeddedCards_->Remove(embeddedCards_->GetIndex(holder));
    if (selectedEmbedded_ == holder)
        selectedEmbedded_ = nullptr;
    SelectEmbeddedCard(static_cast<TEmbeddedQuillet*>(embeddedCards_->GetLastValue()));
    if (embeddedCards_->Count() <= 1) {
        // Only the host's own tab is left: an ordinary note card again,
        // keeping the pages it shows.
        embeddedCards_->RemoveAll();
        selectedEmbedded_ = nullptr;
    }

    // The layer takes a reference of its own.
    card->Retain();
    card->SetLayer(layer);
    card->BecomePagesParent();
    card->UpdatePage();
    card->SetVerticalAxis(kTopVerticalAxis);
    card->CompositeImage();

    // Out of the tab: from the tab's place, unseen, to the card's own size
    // in the middle of the canvas.
    const CGSize size = card->GetSize();
    CGRect target = CGRectMake(0, 0, size.width, size.height);
    if (TSpriteCanvasProtocol* canvas = GetCanvas())
        target = CGRectTruncate(CGRectCenter(target, canvas->GetViewRect()));
    const CGRect from = CGRectIsEmpty(tab) ? CGRectMake(CGRectGetMidX(GetBounds()), GetHeight(), 1, 1) : tab;
    TSpriteAnimator* animator = TSpriteAnimator::Create();
    animator->SetSpeed(kDetachSpeed);
    animator->SetEnableQuartzGL(true);
    const struct {
        Float32 opacity;
        CGSize size;
        CGPoint location;
    } frames[] = {{0, from.size, ConvertPointToCanvas(from.origin)}, {1, size, target.origin}};
    for (const auto& step : frames) {
        TSpriteAnimationFrame* frame = TSpriteAnimationFrame::Create();
        frame->SetOpacity(step.opacity);
        frame->SetSize(step.size);
        frame->SetLocation(step.location);
        animator->AppendFrame(frame);
        frame->Release();
    }
    // The face is drawn again, and the editing starts, once the card
    // stands still.
    ResponderActionInfo ended;
    TResponder::DefineAction(BRINDLET_METHOD(TQuillet, HandleGivenBack), card, ended);
    animator->SetEndedAction(ended);
    animator->Start(card);
    // Given back in front of its host, which would otherwise keep the top
    // of the stacking order it holds as the focused card; it edits once it
    // stands still.
    card->GiveFocus();

    SetNeedsComposite();
    UpdateFace();
    PostNotification(kSyncSheetChanged);
}

void TQuillet::HandleGivenBack(TObject*)
{
    // The face at the card's own size; the last one was drawn while the
    // card was still small.
    CompositeImage();
    UpdateFace();
    Edit();
    UpdateScreenImage();
}

// ---- a card dragged over the host ----

Boolean TQuillet::AllowTracking(TCard* card, CGPoint)
{
    // Only a card the user moves is dropped: a card merely pressed while
    // another grows out of a tab beneath it is not taken in.
    TQuillet* note = AsQuillet(card);
    if (note == nullptr || note == this || !note->IsMovingCard() || note->HasEmbeddedCards() || IsMinimized() ||
        IsTab() || IsTransitioning() || GetVerticalAxis() > note->GetVerticalAxis())
        return false;
    // The first time such a card is over the host, the host becomes the
    // drop target; leaving or dropping clears it.
    if (dropTarget_ == 0) {
        dropTarget_ = 1;
        SetNeedsDisplay();
    }
    return dropTarget_ != 0;
}

void TQuillet::HandleTrackingCard(TCard* card, CGPoint, SInt32 phase)
{
    if (IsTab() || card == nullptr || phase == 1)
        return;
    switch (phase) {
    case 2:
        SysBeep(1);
        card->SetObscured(true);
        break;
    case 3:
        SysBeep(1);
        card->SetObscured(false);
        dropTarget_ = 0;
        break;
    case 4:
        SysBeep(1);
        dropTarget_ = 0;
        AttachEmbeddedCard(AsQuillet(card));
        break;
    default:
        break;
    }
    card->SetNeedsDisplay();
    SetNeedsDisplay();
    UpdateFace();
}

void TQuillet::HandleDrawImage(CGImageRef image, CGRect rect, CGContextRef context)
{
    Inherited::HandleDrawImage(image, rect, context);
    if (dropTarget_ == 0)
        return;
    CGContextSaveGState(context);
    // The blue of the card's other drop marks.
    CGContextSetRGBStrokeColor(context, 0.23f, 0.51f, 0.87f, 0.8f);
    CGContextSetLineWidth(context, kDropTargetLineWidth);
    CGContextStrokeRect(context, GetBounds());
    CGContextRestoreGState(context);
}

// ---- the mouse on the tabs ----

void TQuillet::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    Inherited::HandleMouseDown(point, clickCount, status);
    if (!HasEmbeddedCards() || IsMinimized() || IsTab())
        return;
    if (CGRectContainsPoint(overflowButtonFrame_, point)) {
        ShowOverflowMenu(point);
        status = noErr;
        return;
    }
    for (void* value : *embeddedCards_) {
        auto* holder = static_cast<TEmbeddedQuillet*>(value);
        if (holder->IsOverflowed() || !CGRectContainsPoint(holder->GetFrame(), point))
            continue;
        IgnoreDrag();
        if (clickCount == 2)
            DetachEmbeddedCard(holder);
        else
            SelectEmbeddedCard(holder);
        status = noErr;
        return;
    }
}

void TQuillet::ShowOverflowMenu(CGPoint point)
{
    const auto hold = TObjectRef<TQuillet>::Retain(this);
    TOverflowMenu* menu = TOverflowMenu::Create(this);
    CGPoint where = ConvertPointToCanvas(point);
    if (auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas()))
        where = canvas->ConvertPointToScreen(where);
    menu->Display(where);
    menu->Release();
}

// ---- the look of the tabs ----

ATSURGBAlphaColor TQuillet::GetColor()
{
    if (selectedEmbedded_ != nullptr && !IsOwnEmbeddedCard(selectedEmbedded_))
        if (TCard* card = selectedEmbedded_->GetRepresentedCard())
            return card->GetColor();
    return Inherited::GetColor();
}

CGRect TQuillet::GetContentFrame()
{
    CGRect frame = Inherited::GetContentFrame();
    if (HasEmbeddedCards() && !IsMinimized() && !IsTab())
        frame.size.height = std::max<CGFloat>(0, frame.size.height - kTabsRoom);
    return frame;
}

CGFloat TQuillet::GetFaceOverhang()
{
    return HasEmbeddedCards() ? kTabHang : 0;
}

CGFloat TQuillet::GetPageIndicatorRise()
{
    const CGFloat rise = Inherited::GetPageIndicatorRise();
    return HasEmbeddedCards() && !IsMinimized() && !IsTab() ? rise + kTabsRoom : rise;
}

CFStringRef TQuillet::GetEmbeddedTitle(TEmbeddedQuillet* holder)
{
    // The host's own tab shows the host's title as it stands now.
    if (IsOwnEmbeddedCard(holder))
        return GetTitle();
    TCard* card = holder->GetRepresentedCard();
    return card != nullptr ? card->GetTitle() : nullptr;
}

void TQuillet::LayOutEmbeddedCards(CGRect bounds)
{
    NSAutoreleasePool* pool = nullptr;
    OpenPool(pool);
    NSFont* font = GetEmbeddedTabFont();
    CGFloat rowWidth = 0;
    bool overflowing = false;
    std::vector<CGFloat> widths;
    for (void* value : *embeddedCards_) {
        auto* holder = static_cast<TEmbeddedQuillet*>(value);
        CFStringRef title = GetEmbeddedTitle(holder);
        NSString* shown = NSStringUtilities::stringByTruncating(NSString::stringWithCFString(title ? title : CFSTR("")),
                                                                font, kTabTitleWidth);
        const CGFloat width = std::ceil(font != nullptr ? font->widthOfString(shown) : kTabTitleWidth) + kTabPadding;
        if (!overflowing && rowWidth + width + kTabGap > bounds.size.width - 2 * kTabRowMargin)
            overflowing = true;
        holder->SetOverflow(overflowing);
        if (!overflowing) {
            holder->SetFrame(CGRectMake(0, 0, width, kTabHeight));
            rowWidth += width + (widths.empty() ? 0 : kTabGap);
            widths.push_back(width);
        }
    }
    CGFloat x = std::max(kTabRowMargin, bounds.size.width / 2 - rowWidth / 2);
    const CGFloat y = CGRectGetMaxY(bounds) + kTabHang - kTabHeight;
    for (void* value : *embeddedCards_) {
        auto* holder = static_cast<TEmbeddedQuillet*>(value);
        if (holder->IsOverflowed())
            continue;
        const CGFloat width = holder->GetFrame().size.width;
        holder->SetFrame(CGRectTruncate(CGRectMake(x, y, width, kTabHeight)));
        x += width + kTabGap;
    }
    overflowButtonFrame_ = CGRectZero;
    if (overflowing && gOverflowImage != nullptr) {
        const CGSize size = CGImageGetSize(gOverflowImage);
        overflowButtonFrame_ =
            CGRectTruncate(CGRectMake(x + 2, y + (kTabHeight - size.height) / 2 - 2, size.width, size.height));
    }
    ClosePool(pool);
}

void TQuillet::DrawEmbeddedCards(CGContextRef context)
{
    layoutMode_ = kTabsLayoutMode;
    overflowButtonFrame_ = CGRectZero;
    if (!HasEmbeddedCards())
        return;
    LayOutEmbeddedCards(GetBounds());
    for (void* value : *embeddedCards_) {
        auto* holder = static_cast<TEmbeddedQuillet*>(value);
        if (!holder->IsOverflowed())
            DrawEmbeddedTab(context, holder);
    }
    if (!CGRectIsEmpty(overflowButtonFrame_)) {
        CGContextSaveGState(context);
        if (!IsFocused())
            CGContextSetAlpha(context, 0.5f);
        CanvasDrawImage(context, overflowButtonFrame_, gOverflowImage);
        CGContextRestoreGState(context);
    }
}

void TQuillet::DrawEmbeddedTab(CGContextRef context, TEmbeddedQuillet* holder)
{
    TCard* card = holder->GetRepresentedCard();
    if (card == nullptr)
        return;
    const CGRect tab = holder->GetFrame();
    // The host's own tab takes the host's colour as it stands now.
    const ATSURGBAlphaColor color = IsOwnEmbeddedCard(holder) ? GetAbsoluteColor() : card->GetAbsoluteColor();
    CGContextSaveGState(context);
    CGContextSetShadow(context, CGSizeMake(2, -2), 3);
    CGContextSetRGBFillColor(context, color);
    CGContextFillRoundedRect(context, tab, kTabRadius, kTabRadius);
    CGContextRestoreGState(context);

    CGContextSaveGState(context);
    CGContextAddRoundedRect(context, tab, kTabRadius, kTabRadius);
    CGContextClip(context);
    CGContextDrawRGBGradient(context, tab, MakeCGRGB(1, 1, 1, 0.2f), MakeCGRGB(0, 0, 0, 0.2f), false);
    CGContextRestoreGState(context);

    CGContextSaveGState(context);
    if (holder == selectedEmbedded_)
        CGContextSetRGBStrokeColor(context, 1, 1, 1, IsFocused() ? 0.8f : 0.5f);
    else
        CGContextSetRGBStrokeColor(context, CGRGBColorAdjustValues(color, -0.3f));
    CGContextSetLineWidth(context, kTabLineWidth);
    CGContextStrokeRoundedRect(context, tab, kTabRadius, kTabRadius);
    CGContextRestoreGState(context);
    holder->SetCloseBoxFrame(CGRectZero);

    CFStringRef title = GetEmbeddedTitle(holder);
    if (title == nullptr || CFStringGetLength(title) == 0)
        return;
    NSAttributeDictionary* attributes = holder->CopyTitleAttributes();
    NSMutableParagraphStyle* centred = NSMutableParagraphStyle::paragraphStyle();
    centred->setAlignment(NSCenterTextAlignment);
    centred->setLineBreakMode(NSLineBreakByClipping);
    attributes->setParagraphStyle(centred);
    NSString* shown =
        NSStringUtilities::stringByTruncating(NSString::stringWithCFString(title), attributes->font(), kTabTitleWidth);
    const CGFloat lineHeight = attributes->font() != nullptr
                                   ? std::ceil(attributes->font()->ascender() - attributes->font()->descender())
                                   : kTabTitleHeight;
    const CGRect box = CGRectMake(tab.origin.x, tab.origin.y + std::trunc((tab.size.height - lineHeight) / 2),
                                  tab.size.width, lineHeight + 2);
    CGContextSaveGState(context);
    NSGraphicsContextOpenCGContext(context);
    CGContextDrawTextBox(context, box, shown->cfString(), attributes);
    NSGraphicsContextCloseCGContext(context);
    CGContextRestoreGState(context);
    attributes->release();
}
