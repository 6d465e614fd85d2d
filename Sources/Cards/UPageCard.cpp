#include "UPageCard.h"

#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGContextMore.h>

#include <cmath>

BRINDLET_DEFINE_CLASS(TCardPage, TSpriteView)
BRINDLET_DEFINE_CLASS(TPageCard, TCard)

namespace {

CGImageRef gActiveIndicator = nullptr;
CGImageRef gInactiveIndicator = nullptr;

// The indicators stand this far apart.
constexpr CGFloat kIndicatorGap = 6;
// Where the row starts on a card docked along a horizontal edge.
constexpr CGFloat kTabIndicatorLeft = 24;

}  // namespace

CGImageRef GetPageIndicatorImage(bool active)
{
    return active ? gActiveIndicator : gInactiveIndicator;
}

void InitializeUPageCardUnit()
{
    RegisterClass(TPageCard::StaticClass());
    RegisterClass(TCardPage::StaticClass());
    RegisterArchiveCheck(TPageCard::StaticClass(), &TPageCard::AcceptsArchive);
    CGImageRelease(gActiveIndicator);
    CGImageRelease(gInactiveIndicator);
    gActiveIndicator = CGImageLoadFromResource("page_active.png", "Images");
    gInactiveIndicator = CGImageLoadFromResource("page_inactive.png", "Images");
}

// ---- the page ----

TCardPage* TCardPage::Create(TSpriteProtocol* parent)
{
    TCardPage* page = Allocate();
    page->SetParent(parent);
    page->Initialize();
    return page;
}

// ---- life cycle ----

void TPageCard::Initialize()
{
    Inherited::Initialize();
    // A new card starts with one page; so does one read or copied without
    // any (a damaged file): a card always shows a page.
    if (pages_ == nullptr)
        pages_ = TObjectArray::Create();
    BecomePagesParent();
    if (pages_->Count() == 0)
        AddPage();
    ClampActivePage();
    SelectPage(activePage_);
}

void TPageCard::Deallocate()
{
    // Pages another card shows now (a note card's tab) keep that card.
    if (pages_ != nullptr) {
        for (void* page : *pages_)
            if (static_cast<TCardPage*>(page)->GetParent() == this)
                static_cast<TCardPage*>(page)->SetParent(nullptr);
    }
    ReleaseObject(pages_);
    Inherited::Deallocate();
}

void TPageCard::CopyInstanceVariables(TObject* source)
{
    Inherited::CopyInstanceVariables(source);
    auto* other = dynamic_cast<TPageCard*>(source);
    if (other == nullptr)
        return;
    activePage_ = other->activePage_;
    ReleaseObject(pages_);
    // Copies of the pages, not the pages themselves: the source stays their
    // parent and edits of one card would show in the other.
    pages_ = TObjectArray::Create();
    if (other->pages_ != nullptr) {
        for (void* value : *other->pages_) {
            TObject* copy = static_cast<TCardPage*>(value)->Copy(this);
            if (copy == nullptr)
                continue;
            pages_->AppendValue(copy);
            copy->Release();
        }
    }
    BecomePagesParent();
}

// ---- archive ----

void TPageCard::EncodeData(TArchiver* archiver)
{
    Inherited::EncodeData(archiver);
    archiver->SetIntegerValue("activePage", activePage_);
    if (pages_ != nullptr) {
        TArchiver* list = pages_->CopyArchive();
        archiver->SetArchive("pages", list);
        list->Release();
    }
}

bool TPageCard::AcceptsArchive(TArchiver* archiver)
{
    if (archiver->GetValue("pages") == nullptr)
        return true;
    TArchiver* list = archiver->CopyArchive("pages");
    bool accepted = list != nullptr && CanRebuildFromArchive(list, &TObjectArray::StaticClass());
    for (SInt32 index = 0; accepted && index <= (list != nullptr ? list->Limit() : -1); ++index) {
        TArchiver* page = list->CopyArchive(index);
        accepted = page != nullptr && CanRebuildFromArchive(page, &TCardPage::StaticClass());
        if (page != nullptr)
            page->Release();
    }
    if (list != nullptr)
        list->Release();
    return accepted;
}

void TPageCard::DecodeData(TArchiver* archiver)
{
    Inherited::DecodeData(archiver);
    if (archiver->ContainsKey("activePage"))
        activePage_ = archiver->GetIntegerValue("activePage");
    // Every page decoded below takes this card as its parent.
    void* previousContext = archiver->GetContext();
    archiver->SetContext(this);
    ReleaseObject(pages_);
    pages_ = AllocateFromArchiveAs<TObjectArray>(archiver, ShortString("pages"), static_cast<void*>(nullptr));
    archiver->SetContext(previousContext);
}

// ---- the pages ----

TCardPage* TPageCard::HandleAllocatePage()
{
    return TCardPage::Create(this);
}

void TPageCard::SetPages(TObjectArray* pages)
{
    RetainObject(pages_, pages);
    BecomePagesParent();
}

void TPageCard::BecomePagesParent()
{
    if (pages_ == nullptr)
        return;
    for (void* page : *pages_)
        static_cast<TCardPage*>(page)->SetParent(this);
}

void TPageCard::ClampActivePage()
{
    // A stored index outside the list (a damaged file, a page gone) shows
    // the first page.
    if (activePage_ < 0 || activePage_ >= CountPages())
        activePage_ = 0;
}

TCardPage* TPageCard::GetActivePage() const
{
    if (pages_ == nullptr || activePage_ < 0 || activePage_ >= pages_->Count())
        return nullptr;
    return static_cast<TCardPage*>(pages_->GetValue(activePage_));
}

void TPageCard::NextPage()
{
    activePage_ = activePage_ + 1 >= CountPages() ? 0 : activePage_ + 1;
    UpdatePage();
    HandlePageChanged();
}

void TPageCard::PreviousPage()
{
    activePage_ = activePage_ - 1 < 0 ? std::max<SInt32>(CountPages() - 1, 0) : activePage_ - 1;
    UpdatePage();
    HandlePageChanged();
}

void TPageCard::AddPage()
{
    if (pages_ == nullptr || pages_->Count() >= kMaximumPages)
        return;
    TCardPage* page = HandleAllocatePage();
    if (page == nullptr)
        return;
    pages_->AppendValue(page);
    page->Release();
    activePage_ = pages_->Count() - 1;
    UpdatePage();
    HandlePageChanged();
}

void TPageCard::RemovePage()
{
    HandleRemovingPage(activePage_);
    if (pages_ != nullptr && pages_->Count() > 1 && activePage_ >= 0 && activePage_ < pages_->Count()) {
        const auto page = TObjectRef<TCardPage>::Retain(GetActivePage());
        pages_->Remove(activePage_);
        // Still the sprite's view until the next page shows: it goes then.
        page->SetParent(nullptr);
    }
    PreviousPage();
}

void TPageCard::SelectPage(SInt32 index)
{
    activePage_ = index;
    UpdatePage();
    HandlePageChanged();
}

void TPageCard::SelectPage(TCardPage* page)
{
    const SInt32 count = CountPages();
    for (SInt32 index = 0; index < count; ++index) {
        if (pages_->GetValue(index) == page) {
            SelectPage(index);
            return;
        }
    }
}

void TPageCard::UpdatePage()
{
    if (TCardPage* page = GetActivePage())
        SetView(page);
    else
        RemoveViews();
    SetNeedsComposite();
}

// ---- the mouse ----

void TPageCard::HandleMouseClicked(CGPoint point, OSStatus& status)
{
    for (size_t index = 0; index < indicatorFrames_.size(); ++index) {
        if (CGRectContainsPoint(indicatorFrames_[index], point)) {
            SelectPage(SInt32(index));
            status = noErr;
            return;
        }
    }
    Inherited::HandleMouseClicked(point, status);
}

// ---- the face ----

void TPageCard::HandleDrawComposite(CGContextRef context, bool& again, CGRect frame)
{
    Inherited::HandleDrawComposite(context, again, frame);
    // Indicators only where they are drawn: a card that shows none takes
    // no click on where they were.
    indicatorFrames_.clear();
    if (pages_ == nullptr || IsMinimized() || IsTabShut() || pages_->Count() <= 1 || gActiveIndicator == nullptr ||
        gInactiveIndicator == nullptr)
        return;
    DrawPageIndicators(context);
}

void TPageCard::DrawPageIndicators(CGContextRef context)
{
    const CGSize size = CGImageGetSize(gActiveIndicator);
    const SInt32 count = pages_->Count();
    const CGRect bounds = GetBounds();
    const CGFloat rowWidth = (size.width + kIndicatorGap) * CGFloat(count);
    CGFloat x =
        IsTabHorizantal() ? bounds.origin.x + kTabIndicatorLeft : bounds.origin.x + (bounds.size.width - rowWidth) / 2;
    const CGFloat y = GetFrame().size.height - GetPageIndicatorRise();
    for (SInt32 index = 0; index < count; ++index) {
        const bool active = index == activePage_;
        const CGRect rect = CGRectMake(std::trunc(x), std::trunc(y), std::trunc(size.width), std::trunc(size.height));
        CGContextSaveGState(context);
        CGContextSetAlpha(context, active ? 0.9f : 0.7f);
        CanvasDrawImage(context, rect, active ? gActiveIndicator : gInactiveIndicator);
        CGContextRestoreGState(context);
        indicatorFrames_.push_back(rect);
        x += kIndicatorGap + size.width;
    }
}
