#include "StatusItem.h"

#include "BrindletHelperApplication.h"
#include "MainWindow.h"
#include "ShowInBrindlet.h"
#include "Task.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSStatusItem.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>
#include <Support/Diagnostics.h>

#include <mutex>

namespace helper {

BRINDLET_DEFINE_CLASS(TStatusItem, TObject)

TStatusItem* ApplicationStatusItem = nullptr;

namespace {

constexpr const char* kShowTitle = "Show Notifications";
constexpr const char* kHideTitle = "Hide Notifications";
constexpr const char* kQuitTitle = "Quit BrindletHelper";

TMainWindow* HelperWindow()
{
    auto* application = dynamic_cast<TBrindletHelperApplication*>(TApplication::Current());
    TMainWindow* window = application != nullptr ? application->GetMainWindow() : nullptr;
    return window != nullptr && window->GetWindowRef() != nullptr ? window : nullptr;
}

// The target of the menu's items and the menu's delegate.
class TStatusItemController : public NSObject {
public:
    static TStatusItemController* newController()
    {
        static std::once_flag registered;
        std::call_once(registered, [] {
            NSObjectAddMethod(kClassName, "menuWillOpen:", MenuWillOpen);
            NSObjectAddMethod(kClassName, "toggleBrindletHelper:", ToggleBrindletHelper);
            NSObjectAddMethod(kClassName, "quit:", Quit);
            NSObjectAddMethod(kClassName, "toggleBrindlet:", ToggleBrindlet);
        });
        return new TStatusItemController;
    }
    const char* className() const override { return kClassName; }

private:
    static constexpr const char* kClassName = "TStatusItemController";

    TStatusItemController() = default;

    // The toggle's title follows the window as the menu opens.
    static void MenuWillOpen(NSObject*, std::string_view, NSObject* menu)
    {
        auto* opening = dynamic_cast<NSMenu*>(menu);
        NSMenuItem* toggle = opening != nullptr ? opening->itemWithTag(TStatusItem::kToggleItemTag) : nullptr;
        if (toggle == nullptr)
            return;
        TMainWindow* window = HelperWindow();
        toggle->setTitle(
            NSString::stringWithUTF8String(window != nullptr && window->IsVisible() ? kHideTitle : kShowTitle));
    }
    static void ToggleBrindletHelper(NSObject*, std::string_view, NSObject*)
    {
        if (TMainWindow* window = HelperWindow())
            window->Toggle();
    }
    static void Quit(NSObject*, std::string_view, NSObject*)
    {
        if (TApplication* application = TApplication::Current())
            application->Quit();
    }
    // No item calls it: the window goes, and the desktop program comes
    // forward (started when it does not run). Hiding the program in front
    // has no counterpart on the Linux desktop.
    static void ToggleBrindlet(NSObject*, std::string_view, NSObject*)
    {
        if (TMainWindow* window = HelperWindow())
            window->Hide();
        RevealTask(nullptr, nullptr);
    }
};

NSMenuItem* AddItem(NSMenu* menu, const char* title, std::string_view action, NSObject* target)
{
    NSString* text = NSString::newWithUTF8String(title);
    NSMenuItem* item = NSMenuItem::newItem(text, action, nullptr);
    text->release();
    item->setTarget(target);
    item->setEnabled(true);
    menu->addItem(item);
    item->release();
    return item;
}

NSImage* CopyStatusItemImage()
{
    CFRef<CFURLRef> url(CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("statusitem"), CFSTR("png"), nullptr));
    CFRef<CFStringRef> path(url ? CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle) : nullptr);
    return path ? NSImage::newWithContentsOfFile(NSString::stringWithCFString(path.get())) : nullptr;
}

}  // namespace

TStatusItem* TStatusItem::Create()
{
    TStatusItem* item = CreateInstance<TStatusItem>();
    NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
    NSStatusBar* bar = NSStatusBar::systemStatusBar();
    item->controller_ = TStatusItemController::newController();
    NSString* title = NSString::newWithUTF8String("BrindletHelper");
    item->menu_ = NSMenu::newMenu(title);
    title->release();
    NSMenuItem* toggle = AddItem(item->menu_, kShowTitle, "toggleBrindletHelper:", item->controller_);
    toggle->setTag(kToggleItemTag);
    item->menu_->setDelegate(item->controller_);
    item->menu_->addItem(NSMenuItem::separatorItem());
    AddItem(item->menu_, kQuitTitle, "quit:", item->controller_);

    item->statusItem_ = bar->statusItemWithLength(NSVariableStatusItemLength);
    if (item->statusItem_ != nullptr) {
        item->statusItem_->retain();
        item->statusItem_->setHighlightMode(true);
        item->statusItem_->setEnabled(true);
        NSImage* image = CopyStatusItemImage();
        if (image == nullptr)
            Diagnostics::WriteLine("Warning: The status item's image \"statusitem.png\" is missing.");
        item->statusItem_->setImage(image);
        if (image != nullptr)
            image->release();
        item->statusItem_->setMenu(item->menu_);
    }
    if (!bar->hasStatusArea())
        Diagnostics::WriteLine("Warning: The desktop has no status area for BrindletHelper's item; its hot key "
                               "shows and hides the window.");
    pool->release();
    return item;
}

void TStatusItem::Deallocate()
{
    if (statusItem_ != nullptr) {
        NSStatusBar::systemStatusBar()->removeStatusItem(statusItem_);
        statusItem_->release();
        statusItem_ = nullptr;
    }
    if (menu_ != nullptr) {
        menu_->setDelegate(nullptr);
        menu_->release();
        menu_ = nullptr;
    }
    if (controller_ != nullptr) {
        controller_->release();
        controller_ = nullptr;
    }
    Inherited::Deallocate();
}

void TStatusItem::UpdateToggleTitle(bool windowVisible)
{
    if (NSMenuItem* toggle = menu_ != nullptr ? menu_->itemWithTag(kToggleItemTag) : nullptr)
        toggle->setTitle(NSString::stringWithUTF8String(windowVisible ? kHideTitle : kShowTitle));
}

void UpdateStatusItemFromPreferences()
{
    TPreferenceHandler* prefs = TApplication::Prefs();
    const bool wanted = prefs != nullptr && prefs->GetBooleanValue(kShowMenuBarItemPreference);
    if (wanted && ApplicationStatusItem == nullptr) {
        ApplicationStatusItem = TStatusItem::Create();
        TMainWindow* window = HelperWindow();
        ApplicationStatusItem->UpdateToggleTitle(window != nullptr && window->IsVisible());
    } else if (!wanted && ApplicationStatusItem != nullptr) {
        TStatusItem* item = ApplicationStatusItem;
        ApplicationStatusItem = nullptr;
        item->Release();
    }
}

bool FindProcessWithName(CFStringRef name)
{
    const std::string text = name != nullptr ? CFStringToUTF8(name) : std::string();
    const char* identifier = text == "Brindlet"         ? kMainProgramIdentifier
                             : text == "BrindletHelper" ? kHelperBundleIdentifier
                                                        : nullptr;
    if (identifier == nullptr)
        return false;
    CFRef<CFStringRef> bundle(CFStringCreateWithUTF8(identifier));
    return IsSingleInstanceRunning(bundle.get());
}

}  // namespace helper
