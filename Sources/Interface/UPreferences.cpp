/*
 * Runs the preferences window and the font panel that works for it. TPreferences is made from the
 * "Window" of the "Preferences" nib; Initialize registers named methods that the nib's controls,
 * the font panel and the file dialogs call back, and Update writes the composed text fields from
 * the stored preferences after each change. TFontPanel wraps the system font panel: one at a time
 * is held in currentPanel, it hears font events through an application event handler, and each
 * choice is posted and sent to its target's action, one of the Set…Font methods. Changes to helper
 * keys are synchronized to disk and then forwarded over the system notification bus to the helper
 * process. At most one preferences window is tracked in openWindow, which ShowPreferences reuses.
 */
#include "UPreferences.h"

#include "UAboutWindow.h"
#include "UJoinMailList.h"
#include "UScreen.h"

#include <Sources/Cards/Globals.h>
#include <Sources/Cards/Names.h>
#include <Sources/Cards/UHelperLaunch.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <ApplicationFramework/Classes/THotKeyFieldUnit.h>
#include <ApplicationFramework/Classes/TNavDialogsUnit.h>
#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TUserNotificationUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/CGUtilities.h>
#include <Units/Utilities/CarbonUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <Support/Diagnostics.h>
#include <Support/Paths.h>

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TFontPanel, TResponder)
BRINDLET_DEFINE_CLASS(TPreferences, TWindow)

namespace {

// With kGetDropBoxButtonID, the signature and ID by which HIViewFind finds the synced folder's
// help button.
constexpr OSType kPreferencesSignature = FourCC("pref");
constexpr SInt32 kGetDropBoxButtonID = 1;
// The sound file an item of the alert-sound menu stands for.
constexpr OSType kSoundItemTag = FourCC("snd ");

// The keys whose changes the helper hears of.
constexpr std::array<std::string_view, 12> kHelperKeys = {
    "TPreferences.launchAtStartup",
    "TPreferences.hideAfterDelay",
    "TPreferences.hideAfter",
    "TPreferences.showEveryDelay",
    "TPreferences.showEvery",
    "TPreferences.showMenuBarItem",
    "TPreferences.alertSound",
    "TPreferences.helperActivationKey",
    "TPreferences.hideTasksOlderThan",
    "TPreferences.hideTasksOlderThanValue",
    "helper.fontFamily",
    "helper.fontSize",
};

// IsSoundFile lowercases an extension before it compares, so each entry here is lowercase and
// keeps the leading dot, as std::filesystem's extension() returns it.
constexpr std::array<std::string_view, 7> kSoundExtensions = {".oga", ".ogg", ".wav", ".flac", ".aiff", ".aif", ".mp3"};

// The one preferences window: set at the end of Initialize, cleared in Deallocate, read by
// OpenPreferences and ShowPreferences.
TPreferences* openWindow = nullptr;
// The panel whose choices are delivered; TFontPanel::Create replaces it, while EndFor and
// Deallocate clear it.
TFontPanel* currentPanel = nullptr;

IBNibRef PreferencesNib()
{
    // Kept once made; a bundle without the nib is asked again next time.
    static IBNibRef nib = nullptr;
    if (nib == nullptr && CreateNibReference(CFSTR("Preferences"), &nib) != noErr)
        nib = nullptr;
    // Nil when the bundle has no such nib; TPreferences::Create then gets a window object without
    // a window and returns nil.
    return nib;
}

TPreferenceHandlerApplication* Prefs()
{
    return TApplication::Prefs();
}

// A string preference of any length; empty when absent or not a string.
std::string StringPreference(const char* key)
{
    // Before the application has a preference handler there is nothing to read.
    if (Prefs() == nullptr)
        return {};
    // GetTypeValue hands over a reference; CFRef releases it when the function returns.
    CFRef<CFTypeRef> value(Prefs()->GetTypeValue(key));
    return value && CFGetTypeID(value.get()) == CFStringGetTypeID() ? CFStringToUTF8(value.get()) : std::string();
}

void SetStringPreference(const char* key, const std::string& text)
{
    // When the text cannot become a CFString, nothing is stored and the old value stays.
    CFRef<CFStringRef> value(CFStringCreateWithUTF8(text));
    if (Prefs() != nullptr && value)
        Prefs()->SetTypeValue(key, value.get());
}

std::string ResourcesPath()
{
    // An empty string when the bundle has no resources directory; ListAlertSounds then skips the
    // bundle's sound folder.
    CFRef<CFURLRef> url(CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle()));
    CFRef<CFStringRef> path(url ? CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle) : nullptr);
    return path ? CFStringToUTF8(path.get()) : std::string();
}

bool IsSoundFile(const std::filesystem::directory_entry& entry)
{
    // The error_code overloads report an unreadable entry as not a file rather than throwing.
    std::error_code error;
    if (!entry.is_regular_file(error))
        return false;
    std::string extension = entry.path().extension().string();
    // Lowercased so that "Bell.WAV" gives ".wav" and matches.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return std::find(kSoundExtensions.begin(), kSoundExtensions.end(), extension) != kSoundExtensions.end();
}

void SetControlText(TControlView* view, const std::string& text)
{
    // A view that is not a TControl gets no text.
    auto* control = dynamic_cast<TControl*>(view);
    CFRef<CFStringRef> value(CFStringCreateWithUTF8(text));
    if (control != nullptr && value)
        control->SetText(value.get());
}

}  // namespace

// ---- the font panel ----

TFontPanel* TFontPanel::Create(SInt16 family, SInt16 size, SInt16 style)
{
    // One panel at a time: the one before hears no more choices.
    if (TFontPanel* previous = std::exchange(currentPanel, nullptr))
        previous->Release();
    TFontPanel* panel = CreateInstance<TFontPanel>();
    // FPShowHideFontPanel toggles visibility, so it is called only while the panel is hidden;
    // calling it on a visible panel would close it.
    if (!FPIsFontPanelVisible())
        FPShowHideFontPanel();
    // One selection with the caller's family, style and size, so the panel opens on the font now
    // stored.
    FontSelectionQDStyle selection{kFontSelectionQDStyleVersionZero, {family, style}, size, false, 0};
    SetFontInfoForSelection(kFontSelectionQDType, 1, &selection, nullptr);
    // The handler is installed before the panel becomes the current one, and Create hands the
    // panel back before any choice can arrive through the event loop.
    panel->Install();
    currentPanel = panel;
    return panel;
}

TFontPanel* TFontPanel::Current()
{
    return currentPanel;
}

void TFontPanel::EndFor(TObject* target)
{
    // Only a panel targeting the given object ends, so a window that closes leaves alone a panel
    // another object opened.
    if (currentPanel != nullptr && currentPanel->GetTarget() == target)
        std::exchange(currentPanel, nullptr)->Release();
}

void TFontPanel::Deallocate()
{
    // The handler goes first, so no font event reaches the panel after it is freed.
    Uninstall();
    if (currentPanel == this)
        currentPanel = nullptr;
    Inherited::Deallocate();
}

void TFontPanel::Install()
{
    static const EventTypeSpec kFontEvents[] = {
        {kEventClassFont, kEventFontSelection},
        {kEventClassFont, kEventFontPanelClosed},
    };
    // The panel is passed as user data and recovered by the cast in HandleFontEvent; handler_
    // keeps the handler for Uninstall.
    InstallEventHandler(GetApplicationEventTarget(), &TFontPanel::HandleFontEvent, std::size(kFontEvents), kFontEvents,
                        this, &handler_);
}

void TFontPanel::Uninstall()
{
    if (handler_ != nullptr)
        RemoveEventHandler(handler_);
    // Cleared, so a second Uninstall does nothing.
    handler_ = nullptr;
}

OSStatus TFontPanel::HandleFontEvent(EventHandlerCallRef, EventRef event, void* object)
{
    auto* panel = static_cast<TFontPanel*>(object);
    // Other font events are ignored; every event this handler sees is answered with noErr.
    if (GetEventKind(event) == kEventFontSelection) {
        // A value that cannot be read counts as 0 (no family, no size).
        SInt16 family = 0, style = 0, size = 0;
        GetEventParameter(event, kEventParamFMFontFamily, typeFMFontFamily, nullptr, sizeof family, nullptr, &family);
        GetEventParameter(event, kEventParamFMFontStyle, typeFMFontStyle, nullptr, sizeof style, nullptr, &style);
        GetEventParameter(event, kEventParamFMFontSize, typeFMFontSize, nullptr, sizeof size, nullptr, &size);
        panel->SelectionChanged(family, style, size);
    } else if (GetEventKind(event) == kEventFontPanelClosed) {
        panel->Closed();
    }
    return noErr;
}

// The style is ignored: only the family and the size are stored.
void TFontPanel::SelectionChanged(SInt16 family, SInt16, SInt16 size)
{
    // A Pascal string: name[0] is the length, and the characters follow it.
    Str255 name{};
    // A choice without a family or a size has nothing to store.
    if (FMGetFontFamilyName(family, name) != noErr || size <= 0)
        return;
    TTypeDictionary* choice = TTypeDictionary::Create();
    // For example, a name of length 9 holding "Helvetica" becomes the family "Helvetica".
    choice->SetStringValue("family", ShortString(std::string_view(reinterpret_cast<const char*>(name + 1), name[0])));
    choice->SetIntegerValue("size", size);
    // Keeps the panel alive while observers and the action run, in case one of them releases it.
    const TObjectRef<TFontPanel> hold = TObjectRef<TFontPanel>::Retain(this);
    // Observers hear the choice first; then the target's action gets the same dictionary.
    PostNotification(kFontPanelFontChangedNotification, choice);
    InvokeAction(choice);
    choice->Release();
}

// ---- the window ----

TPreferences* TPreferences::Create(TSpriteCanvas*)
{
    TPreferences* window = Allocate();
    window->SetPreferences(Prefs());
    window->SetNibWindow("Window", PreferencesNib());
    window->Initialize();
    // Initialize stops early without a window, so openWindow was never set; the object is released
    // and nil returned.
    if (window->GetWindowRef() == nullptr) {
        Diagnostics::WriteLine("Warning: The preferences window could not be made.");
        window->Release();
        return nullptr;
    }
    return window;
}

void TPreferences::Initialize()
{
    Inherited::Initialize();
    // Nothing is registered and nothing is shown for a window the nib could not make.
    if (GetWindowRef() == nullptr)
        return;
    // The registered names are the action names used below (for example "SetProjectFolder" for the
    // folder dialog), and those the nib's buttons call.
    RegisterMethod("SelectHelperFont", BRINDLET_METHOD(TPreferences, SelectHelperFont));
    RegisterMethod("SetHelperFont", BRINDLET_METHOD(TPreferences, SetHelperFont));
    RegisterMethod("LaunchHelper", BRINDLET_METHOD(TPreferences, LaunchHelper));
    // The sound menu's items call HandleAlertSound directly rather than by a registered name.
    LoadAlertSounds();
    RegisterMethod("SelectProjectFolder", BRINDLET_METHOD(TPreferences, SelectProjectFolder));
    RegisterMethod("SelectTitleFont", BRINDLET_METHOD(TPreferences, SelectTitleFont));
    RegisterMethod("SelectListFont", BRINDLET_METHOD(TPreferences, SelectListFont));
    RegisterMethod("SelectTabFont", BRINDLET_METHOD(TPreferences, SelectTabFont));
    RegisterMethod("SelectBackgroundImage", BRINDLET_METHOD(TPreferences, SelectBackgroundImage));
    RegisterMethod("SetTitleFont", BRINDLET_METHOD(TPreferences, SetTitleFont));
    RegisterMethod("SetListFont", BRINDLET_METHOD(TPreferences, SetListFont));
    RegisterMethod("SetTabFont", BRINDLET_METHOD(TPreferences, SetTabFont));
    RegisterMethod("SetBackgroundImage", BRINDLET_METHOD(TPreferences, SetBackgroundImage));
    RegisterMethod("SetProjectFolder", BRINDLET_METHOD(TPreferences, SetProjectFolder));
    RegisterMethod("SyncUsingDropBox", BRINDLET_METHOD(TPreferences, SyncUsingDropBox));
    RegisterMethod("GetDropBox", BRINDLET_METHOD(TPreferences, GetDropBox));
    RegisterMethod("SetSyncFolder", BRINDLET_METHOD(TPreferences, SetSyncFolder));
    ObserveNotification(kControlValueChangedNotification, BRINDLET_METHOD(TPreferences, HandlePreferencesChanged));

    // The controls that show a composed value keep nothing of their own.
    for (const char* composed :
         {"titleFont", "listFont", "tabFont", "helperFont", "projectFolder", "backgroundImage", "dropBoxIcon"}) {
        // Update fills these from one or more keys, so the controls are kept from writing their
        // text into the preferences.
        if (auto* control = dynamic_cast<TControl*>(FindControl(composed)))
            control->SetPreferences(nullptr);
    }
    if (auto* autoUpdate = dynamic_cast<TControl*>(FindControl("autoUpdate")))
        autoUpdate->SetVisible(true);
    // Nil when the nib has no such control or it is of another type.
    copyExistingSheets_ = dynamic_cast<TCheckBoxControl*>(FindControl("copyExistingSheets"));
    dropBoxIcon_ = dynamic_cast<TControl*>(FindControl("dropBoxIcon"));
    if (CGImageRef icon = CGImageLoadFromResource("dropbox.png", "Images")) {
        if (dropBoxIcon_ != nullptr)
            dropBoxIcon_->SetImage(icon);
        // The image is released whether or not the icon control exists.
        CGImageRelease(icon);
    }
    // The synced folder's help has a button only where an address is configured.
    if (HIViewRef help = HIViewFind(kGetDropBoxButtonID, kPreferencesSignature, GetWindowRef()))
        HIViewSetVisible(help, !StringPreference(kSyncFolderHelpKey).empty());
    Update();

    // Centred on the main screen.
    PlaceOnMainScreen(1.0f / 3);
    // Set only once the window is fully made, just before it is shown.
    openWindow = this;
    Show();
    // No field has keyboard focus when the window opens.
    ClearKeyboardFocus(GetWindowRef());
}

void TPreferences::Deallocate()
{
    // A font panel working for this window stops with it.
    TFontPanel::EndFor(this);
    // Cleared only when this is the window on record.
    if (openWindow == this)
        openWindow = nullptr;
    Inherited::Deallocate();
}

void TPreferences::Update()
{
    struct FontText {
        const char* control;
        const char* familyKey;
        const char* sizeKey;
    };
    static constexpr FontText kFonts[] = {
        {"titleFont", "title-font-family", "title-font-size"},
        {"listFont", "list-font-family", "list-font-size"},
        {"tabFont", "tab-font-family", "tab-font-size"},
        {"helperFont", "helper.fontFamily", "helper.fontSize"},
    };
    for (const FontText& font : kFonts) {
        // A control missing from the nib is skipped; for family "Helvetica" and size 12 the text
        // reads "Helvetica 12 pt".
        if (TControlView* control = FindControl(font.control))
            SetControlText(control, Prefs()->GetStringValue(font.familyKey).ToString() + " " +
                                        std::to_string(Prefs()->GetIntegerValue(font.sizeKey)) + " pt");
    }
    if (TControlView* folder = FindControl("projectFolder")) {
        const std::string path = StringPreference("project-folder");
        // "Invalid!" when the key is absent, holds no string, or holds an empty one.
        SetControlText(folder, Prefs()->ContainsValue("project-folder") && !path.empty() ? path : "Invalid!");
    }
    if (TControlView* background = FindControl("backgroundImage"))
        SetControlText(background, StringPreference("background-image"));

    // Nil when there are no application images or no such entry; the fields then keep their own
    // image.
    auto* clear = ApplicationImages != nullptr
                      ? static_cast<CGImageRef>(ApplicationImages->GetValue("button.clear.hotkey"))
                      : nullptr;
    if (auto* field = dynamic_cast<THotKeyField*>(FindControl("activationKey"))) {
        // The window's own activation key field registers its key itself, unlike the helper's
        // field below.
        field->SetHotKeyID(0);
        field->SetAutoRegister(true);
        if (clear != nullptr)
            field->SetImage(clear);
    }
    // The helper registers its own key.
    if (auto* field = dynamic_cast<THotKeyField*>(FindControl("helperActivationKey"))) {
        field->SetAutoRegister(false);
        if (clear != nullptr)
            field->SetImage(clear);
    }
}

NSColor* TPreferences::GetListColor()
{
    // A channel that is absent or cannot be read stays 0, so no stored colour gives black.
    std::array<CGFloat, 3> channels{0, 0, 0};
    const char* kKeys[] = {"listColor.red", "listColor.green", "listColor.blue"};
    for (size_t i = 0; i < channels.size(); ++i) {
        UInt8 bytes[4];
        // Each channel is four bytes of a float, most significant first: 3F 80 00 00 gives bits
        // 0x3F800000, that is 1.0, and 3F 00 00 00 gives 0.5.
        if (Prefs() != nullptr && Prefs()->CopyDataValue(kKeys[i], bytes, sizeof bytes)) {
            const UInt32 bits =
                (UInt32(bytes[0]) << 24) | (UInt32(bytes[1]) << 16) | (UInt32(bytes[2]) << 8) | bytes[3];
            const float value = std::bit_cast<float>(bits);
            // NaN and infinity become 0, and other values are clamped to 0…1, so 1.5 gives 1.
            channels[i] = std::isfinite(value) ? std::clamp<CGFloat>(value, 0, 1) : 0;
        }
    }
    return NSColor::colorWithCalibratedRed(channels[0], channels[1], channels[2], 1.0);
}

// ---- fonts ----

void TPreferences::SelectFont(const char* familyKey, const char* sizeKey, const char* action)
{
    const std::string family = Prefs()->GetStringValue(familyKey).ToString();
    Str255 name{};
    // A family name longer than a Pascal string can hold is cut at 255 bytes.
    name[0] = static_cast<unsigned char>(std::min<size_t>(family.size(), 255));
    std::memcpy(name + 1, family.data(), name[0]);
    // Clamped so that the cast to SInt16 cannot wrap: 40000 gives 32767 and -5 gives 0.
    const SInt32 size = std::clamp<SInt32>(Prefs()->GetIntegerValue(sizeKey), 0, 32767);
    TFontPanel* panel = TFontPanel::Create(FMGetFontFamilyFromName(name), static_cast<SInt16>(size), 0);
    // Action and target are set on the new panel; its choices then reach the named Set…Font method
    // of this window.
    panel->SetAction(action);
    panel->SetTarget(this);
}

void TPreferences::SelectTitleFont(TDictionary*)
{
    SelectFont("title-font-family", "title-font-size", "SetTitleFont");
}

void TPreferences::SelectListFont(TDictionary*)
{
    SelectFont("list-font-family", "list-font-size", "SetListFont");
}

void TPreferences::SelectTabFont(TDictionary*)
{
    SelectFont("tab-font-family", "tab-font-size", "SetTabFont");
}

void TPreferences::SelectHelperFont(TDictionary*)
{
    SelectFont("helper.fontFamily", "helper.fontSize", "SetHelperFont");
}

void TPreferences::StoreFont(TDictionary* parameters, const char* familyKey, const char* sizeKey)
{
    auto* choice = dynamic_cast<TTypeDictionary*>(parameters);
    const ShortString family = choice != nullptr ? choice->GetStringValue("family") : ShortString();
    const SInt32 size = choice != nullptr ? choice->GetIntegerValue("size") : 0;
    // A missing family or a size of 0 or less leaves both stored values as they were.
    if (family.IsEmpty() || size <= 0)
        return;
    Prefs()->SetStringValue(familyKey, family);
    Prefs()->SetIntegerValue(sizeKey, size);
}

void TPreferences::SetCardFont(TDictionary* parameters, const char* familyKey, const char* sizeKey, const char* changed)
{
    // The notifications and the refresh still happen when StoreFont stored nothing.
    StoreFont(parameters, familyKey, sizeKey);
    PostNotification(kTextColorChangedNotification);
    PostNotification(changed, parameters);
    Update();
}

void TPreferences::SetTitleFont(TDictionary* parameters)
{
    SetCardFont(parameters, "title-font-family", "title-font-size", kTitleFontChangedNotification);
}

void TPreferences::SetListFont(TDictionary* parameters)
{
    SetCardFont(parameters, "list-font-family", "list-font-size", kListFontChangedNotification);
}

void TPreferences::SetTabFont(TDictionary* parameters)
{
    SetCardFont(parameters, "tab-font-family", "tab-font-size", kTabFontChangedNotification);
}

void TPreferences::SetHelperFont(TDictionary* parameters)
{
    StoreFont(parameters, "helper.fontFamily", "helper.fontSize");
    // Written to disk before the helper, another process, is told.
    Prefs()->Synchronize();
    TTypeDictionary* font = TTypeDictionary::Create();
    // The message carries the stored values, not the choice, so a rejected choice resends the
    // unchanged font.
    font->SetStringValue("family", Prefs()->GetStringValue("helper.fontFamily"));
    font->SetIntegerValue("size", Prefs()->GetIntegerValue("helper.fontSize"));
    TSystemResponder::PostNotification(kPreferencesChangedNotification, font);
    font->Release();
    Update();
}

// ---- the sheet folder and the desktop picture ----

void TPreferences::SelectProjectFolder(TDictionary*)
{
    // While the folder is synced, choosing another folder is refused with a note.
    if (Prefs()->GetBooleanValue("TPreferences.syncUsingDropBox")) {
        TUserNotification::CreateWithLocalized(kCFUserNotificationNoteAlertLevel, "Note", "SynchingWithDropBox");
        return;
    }
    TNavDialogs* dialog = TNavDialogs::Create();
    dialog->SetTarget(this);
    dialog->SetAction("SetProjectFolder");
    dialog->ChooseFolderDialog();
}

void TPreferences::SetProjectFolder(TDictionary* parameters)
{
    auto* details = dynamic_cast<TTypeDictionary*>(parameters);
    FSRef folder{};
    // Nothing happens when the dialog sent no TTypeDictionary or no "file".
    if (details == nullptr || !details->GetDataValue("file", &folder))
        return;
    const std::string path = FSGetPathText(folder);
    std::error_code error;
    // A path that is not an existing directory is ignored.
    if (path.empty() || !std::filesystem::is_directory(path, error))
        return;
    AnnounceSheetFolder(path);
}

void TPreferences::AnnounceSheetFolder(const std::string& folder)
{
    SetStringPreference("project-folder", folder);
    // The helper reads the folder from the file when it starts.
    Prefs()->Synchronize();
    FSRef reference{};
    CFRef<CFStringRef> path(CFStringCreateWithUTF8(folder));
    // The result is not checked; the reference stays zeroed when the path cannot be resolved.
    FSGetPathRef(path.get(), reference);
    // The screen takes the folder's reference; the helper, in another
    // process, its path.
    TTypeDictionary* local = TTypeDictionary::Create();
    local->SetDataValue("file", sizeof reference, &reference);
    PostNotification(kSheetFolderChangedNotification, local);
    local->Release();
    TTypeDictionary* distributed = TTypeDictionary::Create();
    distributed->SetValue("file", path.get());
    TSystemResponder::PostNotification(kSheetFolderChangedDistributed, distributed);
    distributed->Release();
    Update();
}

void TPreferences::SelectBackgroundImage(TDictionary*)
{
    TNavDialogs* dialog = TNavDialogs::Create();
    FSRef pictures{};
    CFRef<CFStringRef> folder(CFStringCreateWithUTF8(Paths::DesktopPicturesFolder()));
    // The dialog opens in the desktop pictures folder only when that folder can be resolved.
    if (FSGetPathRef(folder.get(), pictures))
        dialog->SetDefaultLocation(pictures);
    dialog->SetWindowTitle(CFSTR("Choose Background Image"));
    // Only files conforming to the image type can be chosen.
    TTypeArray* types = TTypeArray::Create({CFSTR("public.image")});
    dialog->SetFilterTypeIdentifiers(types);
    types->Release();
    dialog->SetTarget(this);
    dialog->SetAction("SetBackgroundImage");
    dialog->OpenDialog();
}

void TPreferences::SetBackgroundImage(TDictionary* parameters)
{
    auto* details = dynamic_cast<TTypeDictionary*>(parameters);
    FSRef file{};
    // A cancelled or empty choice keeps the stored path, but the notification is still posted and
    // the window refreshed.
    if (details != nullptr && details->GetDataValue("file", &file) && file.path[0] != '\0')
        SetStringPreference("background-image", FSGetPathText(file));
    PostNotification(kBackgroundChangedNotification, parameters);
    Update();
}

// ---- the alert sound ----

std::vector<std::pair<std::string, std::string>> TPreferences::ListAlertSounds()
{
    // Each entry pairs the menu title (the file name without its extension) with the full path.
    std::vector<std::pair<std::string, std::string>> sounds;
    const std::string resources = ResourcesPath();
    // The system's sounds come first, then the bundle's; an empty or missing folder is skipped.
    for (const std::string& folder : {Paths::SystemSoundsFolder() + "/freedesktop/stereo",
                                      resources.empty() ? std::string() : resources + "/Sounds"}) {
        std::error_code error;
        if (folder.empty() || !std::filesystem::is_directory(folder, error))
            continue;
        // With an error_code, an unreadable folder yields no entries instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (IsSoundFile(entry))
                sounds.emplace_back(entry.path().stem().string(), entry.path().string());
        }
    }
    // Titles are compared case-insensitively; equal titles, such as a "Bell" in both folders, are
    // ordered by path, so the list keeps one order between runs.
    std::sort(sounds.begin(), sounds.end(), [](const auto& a, const auto& b) {
        const QString left = QString::fromStdString(a.first), right = QString::fromStdString(b.first);
        const int order = left.compare(right, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    return sounds;
}

void TPreferences::LoadAlertSounds()
{
    auto* menu = dynamic_cast<TMenuControl*>(FindControl("alertSound"));
    const auto sounds = ListAlertSounds();
    // Without a sound to offer the menu stays as the nib has it.
    if (menu == nullptr || sounds.empty())
        return;
    const MethodCode action = BRINDLET_METHOD(TPreferences, HandleAlertSound);
    menu->Clear();
    // Menu items count from 1: "None" is 1, the separator 2, and the first sound 3.
    const MenuItemIndex none = menu->AppendItem(CFSTR("None"), action, this);
    menu->AppendSeperator();
    const std::string stored = StringPreference("TPreferences.alertSoundPath");
    // An empty string stored under the key means "None" was chosen; 0 means no stored path has
    // been matched yet.
    MenuItemIndex storedIndex = stored.empty() && Prefs()->ContainsValue("TPreferences.alertSoundPath") ? none : 0;
    for (const auto& [title, path] : sounds) {
        CFRef<CFStringRef> text(CFStringCreateWithUTF8(title));
        const MenuItemIndex index = menu->AppendItem(text.get(), action, this);
        FSRef file{};
        // Index 0 means the item was not added; an item whose path yields no FSRef gets no
        // property, so choosing it stores an empty path, as "None" does.
        if (index == 0 || FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr) != noErr)
            continue;
        menu->SetItemProperty(index, kSoundItemTag, sizeof file, &file);
        if (path == stored)
            storedIndex = index;
    }
    // The path is what the helper plays: the menu shows that sound, wherever
    // it stands in the list today.
    if (storedIndex != 0)
        Prefs()->SetIntegerValue("TPreferences.alertSound", storedIndex);
    menu->RestoreValue();
}

std::string TPreferences::SelectedSoundPath(TMenuControl* menu)
{
    FSRef file{};
    // The menu's value is the chosen item's index; "None" carries no sound property and so yields
    // an empty path.
    if (menu == nullptr ||
        !menu->GetItemProperty(static_cast<MenuItemIndex>(menu->GetValue()), kSoundItemTag, sizeof file, &file))
        return {};
    return FSGetPathText(file);
}

void TPreferences::StoreAlertSoundPath(TMenuControl* menu)
{
    // "None" leaves the helper without a sound to play.
    SetStringPreference("TPreferences.alertSoundPath", SelectedSoundPath(menu));
}

void TPreferences::HandleAlertSound(TMenuControl* menu)
{
    StoreAlertSoundPath(menu);
    const std::string path = SelectedSoundPath(menu);
    FSRef file{};
    // Played only when the stored path still resolves to a file.
    if (!path.empty() && FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr) == noErr)
        PlayAlertSound(file);
}

// ---- the helper ----

void TPreferences::HandlePreferencesChanged(TDictionary* parameters)
{
    auto* change = dynamic_cast<TTypeDictionary*>(parameters);
    if (change == nullptr)
        return;
    // A control of another window.
    TObject* owner = nullptr;
    // A change without an owner is taken; one from another owner is ignored.
    if (change->GetDataValue("owner", &owner) && owner != this)
        return;
    const ShortString key = change->GetStringValue("key");
    // Only the keys in kHelperKeys go on to the helper.
    if (std::find(kHelperKeys.begin(), kHelperKeys.end(), key.View()) == kHelperKeys.end())
        return;
    // The menu's new sound is stored before the helper reads it.
    if (key == "TPreferences.alertSound")
        StoreAlertSoundPath(dynamic_cast<TMenuControl*>(FindControl("alertSound")));
    // Written to disk so that the helper, reading the file, sees the same value it is told of.
    Prefs()->Synchronize();
    // What crosses the bus: the key and the value, never the objects of
    // this process the control's own payload names.
    TTypeDictionary* forwarded = TTypeDictionary::Create();
    forwarded->SetStringValue("key", key);
    if (CFTypeRef value = change->CopyValue("value")) {
        // The value is forwarded only when it is a valid property list; otherwise the key goes
        // alone.
        if (CFPropertyListIsValid(value, kCFPropertyListXMLFormat_v1_0))
            forwarded->SetValue("value", value);
        CFRelease(value);
    }
    TSystemResponder::PostNotification(kPreferencesChangedNotification, forwarded);
    forwarded->Release();
    // After the helper is told, the launch-at-startup key also updates the helper's startup item.
    if (key == "TPreferences.launchAtStartup")
        UpdateHelperStartupItem();
}

void TPreferences::LaunchHelper(TDictionary*)
{
    brindlet::LaunchHelper();
}

void TPreferences::GetDropBox(TDictionary*)
{
    const std::string address = StringPreference(kSyncFolderHelpKey);
    CFRef<CFStringRef> url(CFStringCreateWithUTF8(address));
    // Nothing opens when no address is configured or it cannot become a CFString.
    if (!address.empty() && url)
        LSOpenURL(url.get());
}

// ---- the one window ----

TPreferences* OpenPreferences()
{
    return openWindow;
}

TPreferences* ShowPreferences()
{
    // A second request brings the open window to the front instead of making another.
    if (openWindow != nullptr) {
        openWindow->Select();
        return openWindow;
    }
    // Nil when the nib cannot make the window; openWindow then stays nil.
    return TPreferences::Create(TScreenProtocol::SharedScreen());
}

void InitializeUPreferencesUnit()
{
    RegisterClass(TPreferences::StaticClass());
    RegisterClass(TFontPanel::StaticClass());
    // Card code gets the list colour through GetListColor.
    CardServices::SetListColorProc(&TPreferences::GetListColor);
    // The windows of the application's commands; each command stays
    // disabled until its opener is installed.
    TScreen::SetWindowOpener(FourCC("pref"), [](TScreen*) { ShowPreferences(); });
    TScreen::SetWindowOpener(FourCC("abou"), [](TScreen*) { ShowAbout(); });
    TScreen::SetWindowOpener(FourCC("jnml"), [](TScreen*) { JoinMailList(); });
}

}  // namespace brindlet
