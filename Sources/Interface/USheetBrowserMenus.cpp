// The strip's menus: a cell's contextual menu, and the Sheets menu with
// one item for each of the first nine cells.
#include "USheetBrowser.h"

#include <Sources/Cards/Editions.h>

#include <ApplicationFramework/Classes/TMenuUnit.h>
#include <SpriteEngine/SCCanvas.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Utilities/CGUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <HIToolbox/Menus.h>

#include <algorithm>

namespace brindlet {

namespace {

constexpr size_t kMostSheetItems = 9;
constexpr CGFloat kSheetIconSize = 64;

}  // namespace

void TSheetBrowser::ShowCellMenu(TSheetCell* cell, CGPoint point)
{
    const TObjectRef<TSheetCell> hold = TObjectRef<TSheetCell>::Retain(cell);
    TMenu* menu = TMenu::Create(0);
    const CFRef<CFStringRef> trash(CFCopyLocalizedString("Move to Trash"));
    const CFRef<CFStringRef> reveal(CFCopyLocalizedString("Reveal in File Manager"));
    TMenuItem* trashItem = TMenuItem::Create(trash.get(), "HandleMoveToTrash", cell);
    menu->AppendItem(trashItem);
    trashItem->Release();
    TMenuItem* revealItem = TMenuItem::Create(reveal.get(), "HandleRevealInFinder", cell);
    menu->AppendItem(revealItem);
    revealItem->Release();
    auto* canvas = dynamic_cast<TSpriteCanvas*>(GetCanvas());
    menu->Display(canvas != nullptr ? canvas->ConvertPointToScreen(point) : point);
    menu->Release();
}

void TSheetBrowser::UpdateSheetMenu()
{
    MenuRef menu = GetMenuHandle(kSheetsMenuID);
    if (menu == nullptr)
        return;
    for (UInt16 index = CountMenuItems(menu); index >= 1; --index) {
        MenuCommand command = 0;
        if (GetMenuItemCommandID(menu, index, &command) == noErr && command == kOpenSheetCommand)
            DeleteMenuItem(menu, index);
    }
    if (SharedBrowser() != this)
        return;
    if (cells_.empty()) {
        const CFRef<CFStringRef> none(CFCopyLocalizedString("No Sheets Available"));
        // Shown, never chosen.
        InsertMenuItemTextWithCFString(menu, none.get(), 0, kMenuItemAttrSectionHeader, kOpenSheetCommand);
        return;
    }
    const size_t count = std::min(cells_.size(), kMostSheetItems);
    for (size_t position = 0; position < count; ++position) {
        TSheetCell* cell = cells_[position];
        const MenuItemIndex index = MenuItemIndex(position + 1);
        const CFRef<CFStringRef> title(cell->CopyDisplayName());
        InsertMenuItemTextWithCFString(menu, title.get(), MenuItemIndex(position), 0, kOpenSheetCommand);
        if (CGImageRef image = cell->GetImage()) {
            const CGSize size = CGSizeScale(CGImageGetSize(image), CGSizeMake(kSheetIconSize, kSheetIconSize));
            if (CGImageRef icon = CGImageCreateCopyWithSize(image, CGSizeTruncate(size))) {
                SetMenuItemIconHandle(menu, index, kMenuCGImageRefType,
                                      reinterpret_cast<Handle>(const_cast<CGImageObject*>(icon)));
                CGImageRelease(icon);
            }
        }
        // The item names its sheet's file, which the screen opens.
        const std::string& path = cell->GetPath();
        SetMenuItemProperty(menu, index, kBrindletSignature, kSheetItemProperty, path.size(), path.data());
        SetMenuItemCommandKey(menu, index, false, UInt16('1' + position));
        CheckMenuItem(menu, index, cell == activeCell_);
    }
}

}  // namespace brindlet
