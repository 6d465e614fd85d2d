// The base of every card: a sprite on the screen canvas with a title, a
// colour, a unique identifier, time stamps, an optional title or background
// image, a background mode, the tab state and an optional link to a
// single-card file. It builds its own face (body, frame artwork, title,
// widgets); subclasses draw their rows or pages into the content frame.
//
// A card is abstract: the task-list, page, note and calendar cards derive
// from it and register themselves; TCard itself is not in the class registry.
#pragma once

#include "Globals.h"
#include "WeakObject.h"

#include <Units/Classes/TArchiverUnit.h>
#include <Units/Classes/TTimerUnit.h>
#include <Units/HIToolbox/HICommonThemes.h>

class NSAttributeDictionary;
class NSFont;
class TDictionary;
class TDrag;
class TTypeDictionary;

// What a card's image is used for.
enum CardImageKind : SInt32 {
    kCardImageNone = 0,
    kCardImageTitle = 1,
    kCardImageBackground = 2,
};

// How a background image is placed in the body.
enum CardBackgroundMode : SInt32 {
    kBackgroundScaleToFill = 0,
    kBackgroundStretch = 1,
    kBackgroundCenter = 2,
    kBackgroundTile = 3,
};

// The space above and below a card's content.
struct CGEdge {
    CGFloat top;
    CGFloat bottom;
};

// The size every card starts at and never goes below.
inline constexpr CGFloat kCardMinimumSide = 300;

class TCard : public TCardProtocol {
    SPRITE_ABSTRACT_CLASS(TCard, TCardProtocol)

public:
    // A new card of class T centred on the main screen, on `layer` (which
    // takes it over): "Untitled", focused, its title being edited.
    template <typename T>
    static T* CreateUntitled(TSpriteLayerProtocol* layer)
    {
        T* card = AllocateInstance<T>();
        card->PlaceUntitled(layer);
        return card;
    }

    // The same for a card class of the registry; nil (nothing made) for a
    // class that is no card class.
    static TCard* CreateUntitledOfClass(const ClassInfo& cardClass, TSpriteLayerProtocol* layer);

    void Initialize() override;
    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    void EncodeData(TArchiver* archiver) override;
    void DecodeData(TArchiver* archiver) override;
    bool AllowArchiving() override;
    // The test of a card archive before it is decoded (RegisterArchiveCheck).
    static bool AcceptsArchive(TArchiver* archiver);

    // ---- the protocol ----
    NSColor* GetBaseTextColor() override;
    CGRect GetInteriorFrame() override { return interiorFrame_; }
    CGRect GetContentFrame() override;
    CFStringRef GetTitle() override { return title_; }
    ATSURGBAlphaColor GetColor() override { return color_; }
    Float32 GetLuminosity() override;
    CFUUIDRef GetUUID() override { return uuid_; }
    CFDateRef GetTimeStamp() override { return timeStamp_; }
    void RenewTimeStamp(CFAbsoluteTime time) override;
    void SetRecentSyncTime(CFAbsoluteTime time) override;
    CFDateRef GetRecentSyncTime() override { return recentSyncTime_; }
    Boolean IsPrinting() override;
    Boolean IsEditable() override { return true; }
    void SetNeedsAdjustHeight(Boolean flag) override { needsAdjustHeight_ = flag; }
    void AdjustHeight() override;
    void HandleTaskChanged() override {}

    // ---- model ----
    // A new identifier, for a card placed where its own is taken already.
    void RenewUUID();
    // The title becomes a new mutable copy of `text`; nothing redrawn.
    void SetTitle(CFStringRef text);
    // The title's characters replaced, then the face rebuilt.
    virtual void HandleTitleChanged(CFStringRef text);
    // The colour as drawn: with "TPreferences.adjustColor" the same here.
    ATSURGBAlphaColor GetAbsoluteColor() const { return color_; }
    void SetColor(Float32 red, Float32 green, Float32 blue, Float32 alpha);
    void SetColor(const NSColor* color, Float32 alpha);
    CGImageRef GetCardImage() const { return cardImage_; }
    SInt32 GetCardImageKind() const { return cardImageKind_; }
    bool HasTitleImage() const { return cardImage_ != nullptr && cardImageKind_ == kCardImageTitle; }
    bool HasBackgroundImage() const { return cardImage_ != nullptr && cardImageKind_ == kCardImageBackground; }
    // The image of `file` as the title (scaled into the title-image frame)
    // or background image (scaled to the card); false when it cannot be read.
    bool SetCardImage(const FSRef& file, SInt32 kind);
    // Takes over `image` (the caller's reference) without scaling it.
    void SetCardImage(CGImageRef image, SInt32 kind);
    // The Open dialogs "Add Title Image" and "Add Background Image"; their
    // actions take the chosen file under "file".
    void AddTitleImage();
    void AddBackgroundImage();
    void HandleAddTitleImage(TDictionary* parameters);
    void HandleAddBackgroundImage(TDictionary* parameters);
    void ClearCardImage();
    void RemoveCardImage();
    bool IsMinimized() const { return minimize_; }
    void SetMinimized(bool flag);
    bool IsObscured() const { return obscured_; }
    void SetObscured(bool flag) { obscured_ = flag; }
    SInt32 GetBackgroundImageMode() const { return backgroundMode_; }
    void SetBackgroundImageMode(SInt32 mode);
    SInt32 GetTabEdge() const { return tabEdge_; }
    bool IsTabOpen() const { return tabOpen_; }
    bool IsTab() const { return tabEdge_ != 0; }
    // Docks the card as a tab at the edge (0 undocks), shut or open.
    void SetTabEdge(SInt32 edge, bool open);
    bool IsTabVertical() const { return tabEdge_ == 2 || tabEdge_ == 3; }
    bool IsTabHorizantal() const { return tabEdge_ == 1 || tabEdge_ == 4; }
    CGRect GetSavedTabFrame() const { return savedTabFrame_; }
    CFStringRef GetExternalFile() const { return externalFile_; }
    // The POSIX path of the single-card file the card is linked to; nil unlinks.
    void SetExternalFile(CFStringRef path);
    bool IsEditingTitle() const { return editingTitle_; }
    bool IsWaitingForInitialState() const { return waitingForInitialState_; }
    bool IsWaitingForHeightAdjustment() const { return needsAdjustHeight_; }
    // The class of the rows the card makes (the task row's).
    virtual const ClassInfo* GetNativeTaskClass();

    // ---- look (see UGenericCardDrawing.cpp) ----
    void HandleDrawComposite(CGContextRef context, bool& again, CGRect frame) override;
    void HandleDrawImage(CGImageRef image, CGRect rect, CGContextRef context) override;
    void HandleProcess() override;
    virtual void DrawPrinting(CGContextRef context);
    virtual void DrawBackground(CGContextRef context, CGRect rect);
    virtual void DrawMinimizedBackground(CGContextRef context, CGRect rect);
    virtual void DrawBackgroundImage(CGContextRef context, CGRect rect);
    virtual void DrawTitleImage(CGContextRef context);
    virtual void DrawScreenTracking(CGContextRef context);
    virtual void DrawExpandedTab(CGContextRef context, CGRect rect, SInt32 edge);
    virtual void DrawTab(CGContextRef context, CGRect rect, SInt32 edge);
    virtual void DrawTabTitle(CGContextRef context, CGRect rect, SInt32 edge);
    virtual void HandleDrawWidgets(CGContextRef context);
    // How far the face reaches past the card's bounds on every side
    // (what hangs off the card); the shadow's margin covers 12.
    virtual CGFloat GetFaceOverhang() { return 0; }
    void DrawTitle(CGContextRef context);
    // A one-line label of white text on the floating panes' label
    // background, at the interior's right edge, centred vertically.
    void DrawLabel(CFStringRef text, CGContextRef context);
    // The card as it shows inside another card: `rect` in the host's
    // space, drawn at `scale`.
    void DrawEmbeddedRepresentation(CGContextRef context, CGRect rect, CGFloat scale, bool highlighted);
    void DrawTitleImageHilite(CGContextRef context);
    void DrawTrackingHilite(CGContextRef context);
    // The body as it stands inside the frame artwork of `rect`.
    CGRect GetBodyFrame(CGRect rect) const;
    CGRect GetCloseButtonFrame();
    CGRect GetGrowBoxFrame();
    CGRect GetMinimizeFrame();
    CGRect GetTitleImageFrame();
    CGRect GetTitleFrame() const { return titleFrame_; }
    CGEdge GetContentMargin();
    UInt32 GetTitleMaximumWidth();
    CGRect CalculateTitleBoundingFrame();
    // The tab's rectangle for an edge: the card's bounds cut to a strip
    // (whole steps of 32 points) along that edge.
    CGRect GetExpandedTabFrame(CGRect rect, SInt32 edge);
    // The shut tab's rectangle: the title in the tab font (at most 175
    // points of it) with room around it, turned for the side edges.
    CGRect GetTabBounds();
    CGRect GetTabBoundsForEdge(SInt32 edge);
    // New attributes the caller releases.
    NSAttributeDictionary* CopyTitleAttributes();
    NSFont* GetTabFont();
    CGRect GetAlertFrame();
    void UpdateFace() override;
    // The card as on the screen, into a drag image.
    void HandleDrawDragImage(CGContextRef context, CGRect rect);
    bool IsTransitioning() { return IsAnimating(); }
    virtual void HandleColorChanged(const ATSURGBAlphaColor& color);
    // Asks the canvas, by name, to refresh its image; after a delay, once
    // however often asked within it (the card's own timer, ended with it).
    void UpdateScreenImage();
    void UpdateScreenImageWithDelay(double delay = 1.0);
    bool IsUpdatePending() const { return updateAction_ != nullptr; }

    // ---- notification handlers (by name) ----
    void ColorChanged(TDictionary* parameters);
    void HandlePreferencesChanged(TDictionary* parameters);
    void HandleFontChanged(TDictionary* parameters);
    void HandleCanvasPaneAdded(TDictionary* parameters);
    void HandleTabFocusChanged(TDictionary* parameters);
    void HandleMonitorsChanged(TDictionary* parameters);
    void HandleTextInputChanged(TDictionary* parameters);
    void HandleStoppedEditing(TDictionary* parameters);
    void HandleTextColorChanged(TDictionary* parameters);
    void HandleUpdateCard(TDictionary* parameters);
    void HandleCanvasMouseMoved(TDictionary* parameters);
    void HandleCanvasMouseUp(TDictionary* parameters);

    // Starts editing the title over its frame through the canvas text
    // field's service (see CardServices); nothing while none is installed.
    // In a transition (or before the opening one) it waits for its end.
    virtual void EditTitle();
    void HandleInitialState() override;

    // ---- the mouse (UGenericCardMouse.cpp) ----
    void HandleMouseDown(CGPoint point, SInt32 clickCount, OSStatus& status) override;
    void HandleMouseDragged(CGPoint delta, CGPoint point, OSStatus& status) override;
    void HandleMouseUp(CGPoint point, OSStatus& status) override;
    void HandleMouseClicked(CGPoint point, OSStatus& status) override;
    void HandleContextualClick(CGPoint point, OSStatus& status) override;
    void HandleSelectionChanged(bool selected, CGPoint point, OSStatus& status) override;
    void HandleFocusChanged(bool focused) override;
    void HandleFrameChanged(CGRect frame) override;
    void HandleCollision(TSprite* sprite) override;
    void HandleHitTesting(TSprite* sprite) override;
    void HandleDragWithin(TDrag* drag, CGPoint point) override;
    void HandleDragLeave(TDrag* drag) override;
    // Whether the card's own drop tracking applies to a drag over it.
    virtual Boolean HandleDragTracking(TDrag*, CGPoint) { return false; }
    // The press belongs to the card itself (its title, a move or a
    // resize), never to what the card shows inside.
    bool IsTrackingMouse() const { return pressInTitle_ || movingCard_ || resizing_; }
    bool IsMovingCard() const { return movingCard_; }
    bool IsResizing() const { return resizing_; }
    bool IsDragPending() const { return dragPending_; }
    // A press that what the card shows took for itself: the card's own
    // tracking starts afresh from `point` all the same.
    void NotePress(CGPoint point);
    // Stops the drag delay; the next drag moves the card.
    void IgnoreDrag();
    // The drag delay ran out: a beep, and the next drag takes the card out.
    void HandleDragDelay(TObject* sender);
    // The card as a drag item: 'card' and its exported text.
    void StartDrag() override;
    virtual void HandleDragAddItems(TDrag* drag);
    CGPoint GetDragOffset() override;
    // Ends the text editing session and closes an open contextual pane.
    virtual void HandleStopEditingSessions();
    // Another card moved over this one (the base card takes none).
    virtual Boolean AllowTracking(TCard*, CGPoint) { return false; }
    virtual void HandleTrackingCard(TCard*, CGPoint, SInt32) {}
    virtual void HandleTrackingScreen(SInt32 edge, CGPoint point, SInt32 phase);
    void TrackScreenEdge(CGPoint point);
    // The edge a card past half its size beyond the screen docks at; 0 none.
    SInt32 GetScreenTrackingEdge();
    SInt32 GetTrackingScreenEdge() const { return screenTrackingEdge_; }
    // Borrowed; nil when none (or it went away).
    TCard* GetTrackedCard() const;
    TSprite* GetTrackingStrip() const;
    // The card whose tab was opened last; nil when it closed or went.
    static TCard* GetSelectedTab();

    // ---- tabs (UGenericCardTabs.cpp) ----
    virtual Boolean CanBecomeTab() { return true; }
    void OpenTab();
    void CloseTab();
    void ToggleTab();
    void AttachTab(SInt32 edge);
    // The card at its saved size, placed beside the tab at `point`.
    void DetachTab(CGPoint point, CGFloat offset);
    void AlignTab();
    void HandleDetach(CGPoint point);
    void HandleShut(CGPoint point);
    void TrackDetaching(CGPoint point, OSStatus& status);
    bool IsTabShut() const { return IsTab() && !tabOpen_; }
    bool IsTabShutting() const { return tabShutting_; }
    virtual void HandleTabAttached() {}
    virtual void HandleTabDetached() {}
    virtual void HandleTabOpened() {}
    virtual void HandleTabClosed() {}

    // ---- minimising ----
    void SetMinimize(bool flag);
    void ToggleMinimize();
    virtual Float32 HandleMinimizing(bool flag) { return flag ? 36 : 150; }
    virtual void HandleMinimizeChanged(bool) {}

    // ---- commands (UGenericCardCommands.cpp) ----
    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status) override;
    virtual Boolean HasTitle() { return true; }
    virtual Boolean RequestEmbed(Boolean) { return true; }
    virtual Boolean AllowSavingExternally() { return true; }
    virtual Boolean CanCopy() { return false; }
    virtual Boolean WillAcceptClipboard() { return false; }
    virtual Boolean EnableDragMoving() { return false; }
    // The card as plain text for other programs; a new string the caller
    // releases, nil when the card has none.
    virtual CFStringRef CopyExportText() { return nullptr; }
    virtual void ImportText(CFStringRef) {}
    virtual void Cut() {}
    virtual void Paste() {}
    virtual void CopyToClipboard() {}
    virtual void CopyCard() {}
    virtual void Email() {}
    // A copy 32 points off, focused, its title being edited; nil when the
    // card refuses (AllowDuplicating).
    TCard* Duplicate();
    virtual Boolean AllowDuplicating() { return true; }
    void ChooseColor();
    void CopyImageToClipboard();
    // A new image of the card as drawn; the caller releases it.
    CGImageRef CopyCardImage();
    void Print();
    void SaveAs();
    // The Save dialog's action: "file" (the folder) and "name".
    void HandleSave(TDictionary* parameters);
    // Writes the card's archive into a new file `name` (".brcard" added
    // unless there) of `folder`: noErr, or why nothing was written.
    OSStatus WriteCardFile(const std::string& folder, CFStringRef name, std::string* written = nullptr);
    bool HasExternalFile();
    void SaveToDisk();
    bool IsSavingToDisk() const { return savingToDisk_; }
    // The close box and the close command: the question, then Close.
    void AskClose();
    virtual void HandleCloseAlert();
    void Close();

    // ---- the page-curl transition (UGenericCardTransition.cpp) ----
    // Curls the card in (opening) or away (closing) when transitions are
    // on; false when none was started (the caller goes on at once).
    virtual bool Transition(bool opening);
    // The animator's ended action: title editing that waited for the
    // opening starts, a closing card leaves its layer.
    void HandleTransitionEnded(TObject* animator);
    // Closes the card through its closing transition, or at once.
    void CloseWithTransition();
    bool IsClosing() const { return closing_; }

protected:
    TCard() = default;

    void PlaceUntitled(TSpriteLayerProtocol* layer);
    void HandleUpdateScreenImage(TObject* sender);
    void TakeChosenImage(TDictionary* parameters, SInt32 kind);
    // A running transition no longer reports to the card.
    void ForgetTransition();

private:
    // The cards that live know of each other, so that one that goes is
    // forgotten by whoever tracks it (UGenericCardMouse.cpp).
    void JoinLiveCards();
    void LeaveLiveCards();
    static void SetSelectedTab(TCard* card);
    void ForgetStrip();
    void RestartDragDelay();
    CGPoint CanvasMousePoint(CGPoint local) const;
    void FinishTracking(CGPoint point);
    void ForgetCard(TCard* card);
    // A shut tab centred along its edge on `middle`.
    void PlaceShutTab(CGFloat middle);

    bool tracking_ = false;
    bool trackingTitleImage_ = false;
    CFMutableStringRef title_ = nullptr;
    CFUUIDRef uuid_ = nullptr;
    CFDateRef timeStamp_ = nullptr;
    CFDateRef recentSyncTime_ = nullptr;
    CGImageRef cardImage_ = nullptr;
    SInt32 cardImageKind_ = kCardImageNone;
    ATSURGBAlphaColor color_ = {0, 0, 1, 1};
    CGRect titleFrame_ = CGRectZero;
    bool editingTitle_ = false;
    bool editTitleAfterTransition_ = false;
    bool waitingForInitialState_ = false;
    bool closing_ = false;
    bool minimizeChanged_ = false;
    bool minimize_ = false;
    bool obscured_ = false;
    CGRect titleImageFrame_ = CGRectZero;
    TTimer* updateAction_ = nullptr;
    Float32 titleImageWidth_ = 0;
    CFStringRef externalFile_ = nullptr;
    TTimer* dragDelayTimer_ = nullptr;
    bool needsAdjustHeight_ = false;
    CGRect interiorFrame_ = CGRectZero;
    SInt32 backgroundMode_ = kBackgroundScaleToFill;
    SInt32 screenTrackingEdge_ = 0;
    SInt32 tabEdge_ = 0;
    bool tabOpen_ = false;
    CGRect savedTabFrame_ = CGRectZero;
    // Made by Copy (which flags only copies given parameters).
    bool copied_ = false;
    // The mouse: the press, a move or resize under way, the grid point
    // the next step is measured from, the previous point without a grid.
    bool pressInTitle_ = false;
    bool movedSincePress_ = false;
    bool movingCard_ = false;
    bool resizing_ = false;
    bool gridStarted_ = false;
    CGPoint gridPoint_ = {0, 0};
    CGPoint lastPoint_ = {0, 0};
    bool dragPending_ = false;
    bool dragDelayFired_ = false;
    // Weak: cleared when the card goes (see ForgetCard).
    TCard* trackedCard_ = nullptr;
    // Weak: read only while it is still a live sprite.
    TSprite* trackingStrip_ = nullptr;
    CGPoint tabAttachLocation_ = {0, 0};
    bool tabShutting_ = false;
    bool savingToDisk_ = false;
};

class TUserNotification;

// The question asked before a card closes ("CloseCard" closes it). It holds
// its card weakly: a card that goes while it is asked (its sheet left or
// read again) takes the question down, and nothing is closed.
//
// Where the program shows panes (CardServices::GetCloseAlertHooks) the
// question stands in a pane over the card and the program goes on while it
// is up; the pane holds the question, the question the pane weakly.
// Otherwise it is a system alert that waits for its answer.
class TCloseAlert : public TObject {
    BRINDLET_CLASS(TCloseAlert, TObject)

public:
    // A second way to close, offered beside "Close" and "Cancel": the keys
    // of the question's text (its "^1" the card's title) and of its button,
    // and what is done to the card before it closes that way.
    struct Choice {
        const char* messageKey;
        const char* buttonKey;
        void (*before)(TCard* card);
    };
    // Asks about `card` and waits for the answer; with a choice, the
    // question offers it as a third answer.
    static void Ask(TCard* card, const Choice* choice = nullptr);
    // The card is going: the alerts about it forget it and close.
    static void ForgetCard(TCard* card);
    void CloseCard(TObject* sender);
    // The second way to close, when the question offers one.
    void CloseCardOther(TObject* sender);
    void Deallocate() override;
    // Nil once the card went.
    TCard* GetCard() const { return card_; }
    // The pane the question stands in; nil for a system alert, or once the
    // pane closed.
    TObject* GetPane() const { return pane_.Get(); }
    // Where the alert stands: the card's frame grown by 14, moved by (1, 11).
    CGRect GetAlertFrame() const { return frame_; }

protected:
    TCloseAlert() = default;

private:
    // Shows the question in a pane; false when no pane can show it.
    bool AskInPane(CFStringRef title);
    // Closes the pane, when one is up.
    void ClosePane();

    TCard* card_ = nullptr;
    CGRect frame_ = CGRectZero;
    const Choice* choice_ = nullptr;
    TUserNotification* question_ = nullptr;
    brindlet::TWeakObject<TObject> pane_;
};

// The title editing of the canvas text field, for
// CardServices::SetTitleEditingProc: a one-line field over `frame` in the
// title's font, the card its delegate.
bool StartCardTitleEditing(TCardProtocol* card, CGRect frame, CFStringRef title);

// Whether a loaded archive is a card file: an object list of one card
// archive or more, each a dictionary naming its class.
bool IsCardFileArchive(TArchiver* archive);

// Whether the two cards have the same identifier; false when either is nil.
bool CompareCards(TCard* a, TCard* b);

// The 4-byte big-endian single of a colour or frame value, and back: a
// value stored in any other length reads as absent (false, `value` untouched).
void ArchiveSetSingle(TArchiver* archiver, const ShortString& key, Float32 value);
bool ArchiveGetSingle(const TArchiver* archiver, const ShortString& key, Float32& value);

// The artwork all cards share, loaded by InitializeUGenericCardUnit.
struct CardArtwork {
    HITheme9PartImage frameNormal{};
    HITheme9PartImage frameFocused{};
    HITheme3PartImage minimizedNormal{};
    HITheme3PartImage minimizedFocused{};
    CGImageRef close = nullptr;
    CGImageRef growBox = nullptr;
    CGImageRef minimizeOpened = nullptr;
    CGImageRef minimizeClosed = nullptr;
};
const CardArtwork& GetCardArtwork();

// Loads the shared artwork (again: the bundle's resources may have moved,
// as in tests). Call after the sprite engine's initialisation.
void InitializeUGenericCardUnit();
