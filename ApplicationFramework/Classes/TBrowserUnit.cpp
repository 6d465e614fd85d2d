// The browser unit: the data source that feeds the browsers, and the
// browser itself with its selection and removal.
#include "TBrowserUnit.h"

#include "TBrowserUnitInternal.h"

#include <ApplicationFramework/Classes/TDragUnit.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <HIToolbox/Menus.h>
#include <Support/Diagnostics.h>

#include <set>
#include <utility>

BRINDLET_DEFINE_CLASS(TBrowserDataSource, TObject)
BRINDLET_DEFINE_CLASS(TBrowserNode, TResponder)
BRINDLET_DEFINE_CLASS(TBrowser, TDataBrowser)

using namespace browserunit;

namespace browserunit {

CGRect PartBounds(TDataBrowser* browser, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserPropertyPart part)
{
    ControlRef control = browser != nullptr ? browser->GetControlRef() : nullptr;
    if (control == nullptr || item == 0)
        return CGRectZero;
    if (property == kDataBrowserItemNoProperty)
        GetDataBrowserTableViewColumnProperty(control, 0, &property);
    Rect bounds{};
    Err = GetDataBrowserItemPartBounds(control, item, property, part, &bounds);
    return Err == noErr ? QDRectToCG(bounds) : CGRectZero;
}

}  // namespace browserunit

// ---- data source ----

void TBrowserDataSource::Initialize()
{
    Inherited::Initialize();
    if (browsers_ == nullptr)
        browsers_ = TWeakPointerArray::Create();
}

void TBrowserDataSource::Deallocate()
{
    ReleaseObject(browsers_);
    Inherited::Deallocate();
}

SInt32 TBrowserDataSource::CountBrowsers() const
{
    return browsers_ != nullptr ? browsers_->Count() : 0;
}

void TBrowserDataSource::SetActiveBrowser(TDataBrowser* browser)
{
    activeBrowser_ = browsers_ != nullptr ? browsers_->GetIndex(browser) : -1;
}

TDataBrowser* TBrowserDataSource::GetActiveBrowser()
{
    return activeBrowser_ < 0 ? nullptr : GetBrowser(activeBrowser_);
}

TDataBrowser* TBrowserDataSource::GetBrowser(SInt32 index)
{
    return browsers_ != nullptr ? static_cast<TDataBrowser*>(browsers_->GetValue(index)) : nullptr;
}

SInt16 TBrowserDataSource::GetBrowserLimit()
{
    return static_cast<SInt16>(CountBrowsers() - 1);
}

void TBrowserDataSource::Reload() {}
void TBrowserDataSource::RemoveAll() {}

void TBrowserDataSource::RemoveSelection()
{
    for (SInt32 b = 0; b < CountBrowsers(); ++b) {
        TDataBrowser* browser = GetBrowser(b);
        TTypeArray* selection = browser->CopySelection();
        if (selection == nullptr)
            continue;
        // The nodes first: removing one may renumber the others.
        TObjectArray* nodes = TObjectArray::Create();
        for (SInt32 i = 0; i < selection->Count(); ++i)
            nodes->AppendValue(GetNode(DataBrowserSelectionItem(selection, i)));
        selection->Release();
        browser->Retain();
        browser->BeginSelectionBatch();
        for (SInt32 i = 0; i < nodes->Count(); ++i)
            static_cast<TBrowserNode*>(nodes->GetValue(i))->Remove();
        if (nodes->Count() > 0)
            browser->Reload();
        browser->EndSelectionBatch();
        browser->Release();
        nodes->Release();
    }
}

UInt32 TBrowserDataSource::CountNodes()
{
    return 0;
}

bool TBrowserDataSource::TestDataSource()
{
    return true;
}

void TBrowserDataSource::AppendBrowser(TDataBrowser* browser)
{
    if (browsers_ == nullptr)
        browsers_ = TWeakPointerArray::Create();
    if (browser != nullptr && browsers_->GetIndex(browser) < 0)
        browsers_->AppendValue(browser);
}

void TBrowserDataSource::RemoveBrowser(TDataBrowser* browser)
{
    if (browsers_ == nullptr)
        return;
    TDataBrowser* active = GetActiveBrowser();
    browsers_->RemoveValue(browser);
    activeBrowser_ = active != nullptr && active != browser ? browsers_->GetIndex(active) : -1;
}

void TBrowserDataSource::AddItem(DataBrowserItemID container, DataBrowserItemID item)
{
    for (SInt32 b = 0; b < CountBrowsers(); ++b)
        GetBrowser(b)->AddItem(item, container, kDataBrowserItemNoProperty);
}

void TBrowserDataSource::RemoveItems(DataBrowserItemID container)
{
    for (SInt32 b = 0; b < CountBrowsers(); ++b)
        GetBrowser(b)->ClearContainer(container);
}

TBrowserNode* TBrowserDataSource::GetNode(DataBrowserItemID)
{
    return nullptr;
}

TBrowserNode* TBrowserDataSource::GetNodeAtRow(UInt32 row, SInt32 browserIndex)
{
    TDataBrowser* browser = GetBrowser(browserIndex);
    return browser != nullptr ? GetNode(browser->GetRowItem(row)) : nullptr;
}

bool TBrowserDataSource::FilterNode(TBrowserNode*, TDataBrowser*)
{
    return true;
}

// ---- browser ----

void TBrowser::Initialize()
{
    Inherited::Initialize();
    if (dataSource_ == nullptr)
        CreateDefaultSource();
    Populate();
}

void TBrowser::Deallocate()
{
    if (dataSource_ != nullptr)
        dataSource_->RemoveBrowser(this);
    ReleaseObject(dataSource_);
    trackingNode_ = nullptr;
    Inherited::Deallocate();
}

TBrowserDataSource* TBrowser::AllocateSource()
{
    return nullptr;
}

void TBrowser::CreateDefaultSource()
{
    TBrowserDataSource* source = AllocateSource();
    if (source == nullptr)
        return;
    ReleaseObject(dataSource_);
    dataSource_ = source;
    source->AppendBrowser(this);
}

void TBrowser::Populate() {}

void TBrowser::Clear()
{
    RemoveAll();
    if (dataSource_ != nullptr)
        dataSource_->RemoveAll();
}

void TBrowser::SetDataSource(TBrowserDataSource* source)
{
    if (GetControlRef() == nullptr)
        Diagnostics::WriteLine("Warning: setting data source for a browser that has not been initialized.");
    if (source == dataSource_)
        return;
    if (dataSource_ != nullptr)
        dataSource_->RemoveBrowser(this);
    RetainObject(dataSource_, source);
    trackingNode_ = nullptr;
    if (dataSource_ != nullptr) {
        dataSource_->AppendBrowser(this);
        Reload();
    }
}

TObject* TBrowser::GetFocusTarget()
{
    return nullptr;
}

TBrowserNode* TBrowser::GetNode(DataBrowserItemID item)
{
    return dataSource_ != nullptr && item != 0 ? dataSource_->GetNode(item) : nullptr;
}

TBrowserNode* TBrowser::GetSelection()
{
    return GetNode(GetSingleSelection());
}

SInt16 TBrowser::GetTrackingPart()
{
    return trackingNode_ != nullptr ? trackingNode_->GetTrackingPart() : kDataBrowserTrackingNone;
}

TBrowserNode* TBrowser::GetTrackingNode()
{
    return trackingNode_;
}

MenuRef TBrowser::HandleContextualMenu(TTypeArray*)
{
    return nullptr;
}

void TBrowser::HandleContextualMenuSelection(MenuRef menu, MenuID, MenuItemIndex menuItem)
{
    MenuCommand commandID = 0;
    if (menu == nullptr || GetMenuItemCommandID(menu, menuItem, &commandID) != noErr)
        return;
    HICommand command{};
    command.commandID = commandID;
    command.menu.menuRef = menu;
    command.menu.menuItemIndex = menuItem;
    OSStatus result = eventNotHandledErr;
    TObjectArray* nodes = CopySelectedNodes(true);
    for (SInt32 i = 0; i < nodes->Count() && result != noErr; ++i)
        static_cast<TBrowserNode*>(nodes->GetValue(i))->ProcessCommand(command, result);
    nodes->Release();
    // The control showed the menu without sending the command, so that it
    // goes out once: a command no node takes goes on as any menu's does,
    // to the menu's target and along the focus chain.
    if (result != noErr) {
        command.attributes = kHICommandFromMenu;
        ProcessHICommand(&command);
    }
}

void TBrowser::HandleDrawDragImage(DataBrowserItemID, DataBrowserPropertyID, DataBrowserItemState, CGRect, CGContextRef)
{}

bool TBrowser::HandleAcceptDrag(TDrag*)
{
    return false;
}

bool TBrowser::HandleNodeAcceptDrag(TBrowserNode* node, TDrag* drag)
{
    return node != nullptr && node->HandleAcceptDrag(drag);
}

bool TBrowser::HandleReceiveDrag(TDrag*)
{
    return false;
}

bool TBrowser::HandleAddDragItem(TDrag*)
{
    return HasOption(kDataBrowserOptionDragRows);
}

TObjectArray* TBrowser::CopySelectedNodes(bool deep)
{
    TObjectArray* nodes = TObjectArray::Create();
    if (dataSource_ == nullptr || GetControlRef() == nullptr)
        return nodes;
    std::pair<TBrowser*, TObjectArray*> visit(this, nodes);
    ForEachDataBrowserItem(
        GetControlRef(), kDataBrowserNoItem, deep, kDataBrowserItemIsSelected,
        [](DataBrowserItemID item, DataBrowserItemState, void* data) {
            auto* v = static_cast<std::pair<TBrowser*, TObjectArray*>*>(data);
            v->second->AppendValue(v->first->GetNode(item));
        },
        &visit);
    return nodes;
}

// ---- removal ----

void TBrowser::ClearSelection(bool deep)
{
    TObjectArray* nodes = CopySelectedNodes(deep);
    if (nodes->Count() == 0) {
        nodes->Release();
        return;
    }
    Retain();
    BeginSelectionBatch();
    // Containers whose children went, each rebuilt once; the top level by a reload.
    std::set<TBrowserNode*> containers;
    bool topLevel = false;
    TObjectArray* kept = TObjectArray::Create();
    for (SInt32 i = 0; i < nodes->Count(); ++i) {
        TBrowserNode* node = static_cast<TBrowserNode*>(nodes->GetValue(i));
        if (!node->HandleRemoveItem())
            continue;
        if (TBrowserNode* container = node->GetContainer()) {
            if (containers.insert(container).second)
                kept->AppendValue(container);
        } else {
            topLevel = true;
        }
        node->Remove();
        SetModified();
    }
    if (topLevel)
        Reload();
    else
        for (SInt32 i = 0; i < kept->Count(); ++i)
            static_cast<TBrowserNode*>(kept->GetValue(i))->Rebuild();
    kept->Release();
    nodes->Release();
    EndSelectionBatch();
    Release();
}

void TBrowser::HandleRemoveItem(DataBrowserItemID item, DataBrowserItemState)
{
    TBrowserNode* node = GetNode(item);
    if (node == nullptr || !node->HandleRemoveItem())
        return;
    node->Retain();
    TBrowserNode* container = node->GetContainer();
    if (container != nullptr)
        container->Retain();
    node->Remove();
    if (container != nullptr) {
        container->Rebuild();
        container->Release();
    } else {
        Reload();
    }
    SetModified();
    node->Release();
}
