// The sheet strip on the canvas: where it lies, when it shows, how it lays
// its cells out and draws them, and the mouse over them.
#include "USheetBrowser.h"

#include <Sources/Cards/Editions.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <SpriteEngine/SCGlobals.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGUtilities.h>

#include <cmath>

namespace brindlet {

// ---- placing ----

CGPoint TSheetBrowser::FindScreenLocation(CGSize size)
{
    const CGRect view = GetScreenFrame();
    CGPoint point = CGPointZero;
    if (location_ == kStripRight)
        point.x = CGRectGetMaxX(view) - size.width;
    else if (location_ == kStripBottom)
        point.y = CGRectGetMaxY(view) - size.height;
    TPreferenceHandlerApplication* preferences = TApplication::Prefs();
    if (preferences != nullptr) {
        point.x += preferences->GetIntegerValue("TPreferences.sheetOffsetX");
        point.y += preferences->GetIntegerValue("TPreferences.sheetOffsetY");
    }
    return point;
}

void TSheetBrowser::UpdateScreenLocation(void*)
{
    const CGPoint point = FindScreenLocation(GetSize());
    if (!CGPointIsEqual(point, GetLocation()))
        SetLocation(point);
    SetNeedsDisplay();
}

void TSheetBrowser::HandleSheetPreferences(TDictionary* details)
{
    auto* values = dynamic_cast<TTypeDictionary*>(details);
    if (values == nullptr)
        return;
    const ShortString key = values->GetStringValue("key");
    if (key != ShortString("TPreferences.sheetRatio") && key != ShortString("TPreferences.sheetLocation") &&
        key != ShortString("TPreferences.sheetOffsetX") && key != ShortString("TPreferences.sheetOffsetY"))
        return;
    ReadPreferences();
    relayout_ = true;
    UpdateFace();
    UpdateScreenLocation();
}

void TSheetBrowser::HandleMonitorsChanged(TDictionary*)
{
    relayout_ = true;
    UpdateFace();
}

void TSheetBrowser::HandleProcess()
{
    Inherited::HandleProcess();
    ApplyVisibility();
}

// ---- layout and drawing ----

void TSheetBrowser::HandleDrawComposite(CGContextRef context, bool& again, CGRect frame)
{
    Inherited::HandleDrawComposite(context, again, frame);
    if (cells_.empty())
        return;
    CGSize size = CGSizeZero;
    const std::vector<CGRect> frames = LayOutSheetCells(cells_.size(), GetScreenFrame(), ratio_, location_, size);
    const bool drawn = !BrindletMini && CGSizeEqualToSize(CGSizeTruncate(GetSize()), size);
    for (size_t index = 0; index < cells_.size(); ++index) {
        cells_[index]->SetCellFrame(frames[index]);
        if (drawn)
            cells_[index]->Draw(context);
    }
    if (BrindletMini)
        size = CGSizeZero;
    if (!CGSizeEqualToSize(size, laidOutSize_) || relayout_ || !CGSizeEqualToSize(CGSizeTruncate(GetSize()), size)) {
        relayout_ = false;
        laidOutSize_ = size;
        if (!CGSizeEqualToSize(CGSizeTruncate(GetSize()), size) && size.width >= 1 && size.height >= 1) {
            SetSize(size);
            again = true;
        }
        UpdateScreenLocation();
    }
    SetHotRect(size);
}

void TSheetBrowser::HandleDrawImage(CGImageRef image, CGRect rect, CGContextRef context)
{
    // Never part of a copy of the screen (a sheet's thumbnail, printing).
    auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas());
    if (canvas != nullptr && canvas->IsCopyingImage())
        return;
    Inherited::HandleDrawImage(image, rect, context);
    if (auto* card = dynamic_cast<TSprite*>(trackingCard_); card != nullptr && canvas != nullptr) {
        if (CGImageRef cardImage = card->GetImage()) {
            const CGPoint point = ConvertPointToLocal(canvas->GetCursor().lastLocation);
            const CGSize size = CGSizeMake(card->GetWidth() / ratio_, card->GetHeight() / ratio_);
            CanvasDrawImage(context,
                            CGRectMake(point.x - size.width / 2, point.y - size.height / 2, size.width, size.height),
                            cardImage);
        }
    }
    if (pressedCell_ != nullptr && pressedCell_ != activeCell_)
        pressedCell_->DrawSelectionHilite(context);
    if (hoverCell_ != nullptr)
        hoverCell_->DrawHoverHilite(context);
}

// ---- the mouse ----

bool TSheetBrowser::HitTest(CGPoint point)
{
    return IsVisible() && CellAtPoint(point) != nullptr;
}

void TSheetBrowser::HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status)
{
    const CGPoint canvasPoint = ConvertPointToCanvas(point);
    TSheetCell* cell = CellAtPoint(canvasPoint);
    pressedCell_ = cell;
    if (cell != nullptr) {
        OSStatus handled = eventNotHandledErr;
        TSpriteCanvasProtocol* canvas = GetCanvas();
        cell->MouseDown(point, canvas != nullptr ? canvas->GetCursor().modifiers : 0, clickCount, handled);
        if (handled == noErr) {
            pressedCell_ = nullptr;
            status = noErr;
            return;
        }
    }
    Inherited::HandleMouseDown(point, clickCount, status);
    UpdateFace();
}

void TSheetBrowser::HandleMouseUp(CGPoint point, OSStatus& status)
{
    const TObjectRef<TSheetBrowser> hold = TObjectRef<TSheetBrowser>::Retain(this);
    TSheetCell* pressed = pressedCell_;
    pressedCell_ = nullptr;
    Inherited::HandleMouseUp(point, status);
    if (trackingCard_ != nullptr)
        DropTrackingCard();
    TSheetCell* cell = pressed != nullptr ? CellAtPoint(ConvertPointToCanvas(point)) : nullptr;
    if (cell != nullptr && cell == pressed) {
        // The close box of the cell under the mouse moves it to the trash
        // (after asking); elsewhere the click opens the sheet.
        if (cell == hoverCell_ && CGRectContainsPoint(cell->GetCloseFrame(), point))
            cell->Delete();
        else if (!cell->IsActive())
            cell->Open();
    }
    UpdateFace();
}

void TSheetBrowser::HandleMouseHover(CGPoint point, OSStatus& status)
{
    Inherited::HandleMouseHover(point, status);
    TSheetCell* cell = CellAtPoint(ConvertPointToCanvas(point));
    // The open sheet has no close box: it is closed and deleted through
    // the screen's commands.
    if (cell != nullptr && cell->IsActive())
        cell = nullptr;
    if (cell != hoverCell_) {
        hoverCell_ = cell;
        UpdateFace();
    }
}

void TSheetBrowser::HandleMouseExited(CGPoint point)
{
    Inherited::HandleMouseExited(point);
    hoverCell_ = nullptr;
    UpdateFace();
}

void TSheetBrowser::HandleContextualClick(CGPoint point, OSStatus& status)
{
    const CGPoint canvasPoint = ConvertPointToCanvas(point);
    TSheetCell* cell = CellAtPoint(canvasPoint);
    if (cell == nullptr)
        return;
    ShowCellMenu(cell, canvasPoint);
    status = noErr;
}

}  // namespace brindlet
