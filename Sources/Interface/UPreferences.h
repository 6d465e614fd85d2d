// The preferences window: the window "Window" of the nib "Preferences".
// Most of its controls need no code: each is bound to the preference
// "TPreferences.<name tag>" of the application's handler and saves itself
// on every change. The window adds what binding cannot do:
//   - the title, list, tab and helper fonts, chosen in the font panel;
//   - the alert sound, from the freedesktop sound theme and the sounds the
//     program ships, kept as a path for the helper;
//   - the sheet folder and the desktop picture, chosen in file dialogs;
//   - the sheet folder moved into a synced folder of the user's (a
//     Nextcloud or Syncthing folder, say) and back (UPreferencesSync.cpp);
//   - starting the helper, and telling it of every change it reads.
#pragma once

#include <ApplicationFramework/Classes/TWindowUnit.h>

#include <AppKit/FontPanel.h>
#include <AppKit/NSColor.h>

#include <string>
#include <utility>
#include <vector>

class TCheckBoxControl;
class TControl;
class TMenuControl;
class TSpriteCanvas;

namespace brindlet {

// To the helper program, on the distributed center.
inline constexpr const char* kPreferencesChangedNotification = "com.orvandel.Brindlet.preferencesChanged";
inline constexpr const char* kSheetFolderChangedDistributed = "com.orvandel.Brindlet.sheetFolderChanged";
// Posted by every font panel with its choice ("family", "size").
inline constexpr const char* kFontPanelFontChangedNotification = "TFontPanel.FontChanged";
// The synced folder the user chose, which holds the sheet folder
// "Brindlet" while "TPreferences.syncUsingDropBox" is on.
inline constexpr const char* kSyncFolderKey = "TPreferences.syncFolder";
// The address "GetDropBox" opens; without one its button is hidden.
inline constexpr const char* kSyncFolderHelpKey = "SyncFolderHelpURL";

// The font panel for one choice: it shows the panel preset to a font and
// hands every font the user picks there to its action (a method of the
// target, by name) as {"family", "size"}. One panel at a time: a new one
// ends the one before, so a later choice reaches only the action it was
// made for.
class TFontPanel : public TResponder {
    BRINDLET_CLASS(TFontPanel, TResponder)

public:
    // Shows the panel preset to the family (a Font Manager number; an
    // unknown one keeps the panel's family), size and style. The panel
    // keeps the object until the next one is made or its target ends it.
    static TFontPanel* Create(SInt16 family, SInt16 size, SInt16 style);
    // The panel's object now; nil when none.
    static TFontPanel* Current();
    // Ends the current panel's object when its target is `target`.
    static void EndFor(TObject* target);

    void Deallocate() override;
    // Posts "TFontPanel.FontChanged" and runs the action with the choice.
    virtual void SelectionChanged(SInt16 family, SInt16 style, SInt16 size);
    // The panel was closed: nothing.
    virtual void Closed() {}

protected:
    TFontPanel() = default;

private:
    static OSStatus HandleFontEvent(EventHandlerCallRef call, EventRef event, void* panel);
    void Install();
    void Uninstall();

    EventHandlerRef handler_ = nullptr;
};

class TPreferences : public TWindow {
    BRINDLET_CLASS(TPreferences, TWindow)

public:
    // The window over the application's preferences (the canvas is not
    // kept), shown. Nil, with a warning line, when the nib cannot make it.
    static TPreferences* Create(TSpriteCanvas* canvas);

    void Initialize() override;
    void Deallocate() override;

    // The texts of the controls that show a composed value: the four fonts
    // ("Verdana 11 pt"), the sheet folder ("Invalid!" without one), the
    // desktop picture; the hot-key fields' settings.
    void Update();
    // The text colour of rows and notes: "listColor.red", ".green", ".blue"
    // of the preferences (4-byte big-endian floats), opaque.
    static NSColor* GetListColor();
    // Whether the synced folder the user chose exists.
    static bool IsDropBoxInstalled();

    // Called by name from the controls, with their action parameters.
    void SelectTitleFont(TDictionary* parameters);
    void SelectListFont(TDictionary* parameters);
    void SelectTabFont(TDictionary* parameters);
    void SelectHelperFont(TDictionary* parameters);
    void SetTitleFont(TDictionary* parameters);
    void SetListFont(TDictionary* parameters);
    void SetTabFont(TDictionary* parameters);
    void SetHelperFont(TDictionary* parameters);
    void SelectProjectFolder(TDictionary* parameters);
    void SetProjectFolder(TDictionary* parameters);
    void SelectBackgroundImage(TDictionary* parameters);
    void SetBackgroundImage(TDictionary* parameters);
    void SyncUsingDropBox(TDictionary* parameters);
    // The choose-folder dialog's answer for the synced folder.
    void SetSyncFolder(TDictionary* parameters);
    void GetDropBox(TDictionary* parameters);
    void LaunchHelper(TDictionary* parameters);
    // The alert-sound menu's items.
    void HandleAlertSound(TMenuControl* menu);
    // "TControl.valueChanged": the keys the helper reads go to it.
    void HandlePreferencesChanged(TDictionary* parameters);

    // The sounds the alert-sound menu offers: the freedesktop theme's and
    // the program's own, as (title, path), sorted by title.
    static std::vector<std::pair<std::string, std::string>> ListAlertSounds();

protected:
    TPreferences() = default;

private:
    void LoadAlertSounds();
    // The path of the sound the menu shows; empty for "None".
    std::string SelectedSoundPath(TMenuControl* menu);
    void StoreAlertSoundPath(TMenuControl* menu);
    void SelectFont(const char* familyKey, const char* sizeKey, const char* action);
    void StoreFont(TDictionary* parameters, const char* familyKey, const char* sizeKey);
    // A card font chosen: stored, the cards told to redraw in it.
    void SetCardFont(TDictionary* parameters, const char* familyKey, const char* sizeKey, const char* changed);
    // The new sheet folder stored and announced: to the screen (with the
    // folder's reference under "file") and to the helper (its path).
    void AnnounceSheetFolder(const std::string& folder);
    // Moving the sheet folder (UPreferencesSync.cpp).
    void TurnSyncOn(TCheckBoxControl* checkBox);
    void TurnSyncOff(TCheckBoxControl* checkBox);
    // The synced folder the user picks; empty when none was picked.
    std::string ChooseSyncFolder();

    std::string chosenSyncFolder_;

    TControl* dropBoxIcon_ = nullptr;                 // not retained: the view tree owns it
    TCheckBoxControl* copyExistingSheets_ = nullptr;  // not retained
};

// Opens the preferences window, or brings the open one to the front.
TPreferences* ShowPreferences();
// The open preferences window; nil when none.
TPreferences* OpenPreferences();

// Registers the window's classes and gives the cards the list colour.
void InitializeUPreferencesUnit();

}  // namespace brindlet
