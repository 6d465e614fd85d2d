// The one text-editing session of the canvas: a text field laid over the
// canvas's view, filled with a text and its attributes, that routes the
// text commands of the menu bar while it exists and hands the final text
// to the session's delegate and to the observers of
// "TEditSession.StopEditing" when it ends.
//
// The field is a real Qt text widget hosted in an HIView (an HICocoaView)
// placed in the canvas's view: plain (it grows with its text), single-line
// (it scrolls sideways) or scrollable (a vertical scroller, a fixed
// height). Qt's text widget is its own scroll view, so the field's
// container is always the text view; a field has a scroll view exactly in
// the single-line and scrollable modes.
#pragma once

#include <SpriteEngine/SCCanvas.h>

#include <AppKit/NSSpellingHighlighter.h>
#include <AppKit/NSSpellingPanel.h>
#include <AppKit/NSTextDrawing.h>
#include <CarbonCore/CarbonEventLoop.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRange.h>

#include <QTextCharFormat>
#include <QTextEdit>

// Posted by the editing session: its end (with the text under "text"), a
// Delete in an empty field, and a field that changed its height.
inline constexpr const char* kEditSessionStopEditingNotification = "TEditSession.StopEditing";
inline constexpr const char* kEditSessionDeleteTargetNotification = "TEditSession.DeleteTarget";
inline constexpr const char* kTextFieldHeightChangedNotification = "TTextField.HeightChanged";
// What the session tells its delegate by name: each key, the end, a Delete
// in an empty field, each change of the text.
inline constexpr const char* kTextFieldKeyDownDelegate = "TextFieldDelegate.KeyDown";
inline constexpr const char* kTextFieldStopEditingDelegate = "TextFieldDelegate.StopEditing";
inline constexpr const char* kTextFieldDeleteTargetDelegate = "TextFieldDelegate.DeleteTarget";
inline constexpr const char* kTextFieldTextChangedDelegate = "TextFieldDelegate.TextChanged";

class TTextField;
class TLinkPanel;
class TListPanel;
class TTablePanel;
class QMenu;
class QScrollBar;

// Options of StartEditing.
enum : UInt32 {
    kEditOptionSelectAll = 1,
    kEditOptionSingleLine = 2,
    kEditOptionScrollable = 4,
    kEditOptionPlain = 8,
    kEditOptionReturnInsertsLineBreak = 16,
};

// The text view of a field: ends the session on Return, reports Delete in
// an empty field, and lets the canvas repaint what lies under the text.
class TCanvasTextView : public QTextEdit, public NSSpellingPanelClient {
public:
    TCanvasTextView();
    ~TCanvasTextView() override;

    void setTextField(TTextField* field) { textField_ = field; }
    TTextField* textField() const { return textField_; }
    // Whether an input method is composing (it shows marked text).
    bool hasMarkedText() const { return marked_; }

    // The user's change of the text (and the formatting commands'): the
    // single-line field keeps the caret in sight, the field's size follows.
    void didChangeText();
    // Ends the session of the field (when it is still the session's).
    void canceled();
    // Ends the session on the next pass of the event loop, once however
    // often asked; the field's teardown calls off a pending request.
    void cancelLater();
    void cancelPendingRequests();

    // Edits of the program (filling the field) are not the user's changes.
    void BeginProgrammaticChange() { ++programmatic_; }
    void EndProgrammaticChange() { --programmatic_; }

    // ---- the formatting commands ----
    // Every selected run's font grows by `delta` points.
    void adjustFontSize(int delta);
    // Adds the trait (1 italic, 2 bold) when the first selected character
    // lacks it, removes it otherwise.
    void toggleFontTrait(UInt32 trait);
    bool selectionSupportsTrait(UInt32 trait) const;
    // Applies `format` over the selection (or to what is typed next).
    void mergeSelectionFormat(const QTextCharFormat& format);
    // The format of the first selected character (of what is typed next
    // when nothing is selected).
    QTextCharFormat firstSelectedFormat() const;

    // ---- spelling (SCTextSpelling.cpp) ----
    // Misspelt words marked as the text changes.
    void setContinuousSpellCheckingEnabled(bool enabled) { spelling_->setEnabled(enabled); }
    bool isContinuousSpellCheckingEnabled() const { return spelling_->isEnabled(); }
    // A misspelt word is corrected as it ends (space, punctuation, Return)
    // when its first guess is a small slip away: one step to undo, and a
    // correction undone is not made again in this view.
    void setAutomaticSpellingCorrectionEnabled(bool enabled) { automaticCorrection_ = enabled; }
    bool isAutomaticSpellingCorrectionEnabled() const { return automaticCorrection_; }
    // The dictionary's language: the locale's unless the view is told another.
    void setSpellingLanguage(const QString& language) { spelling_->setLanguage(language); }
    const QString& spellingLanguage() const { return spelling_->language(); }
    NSSpellingHighlighter* spellingHighlighter() const { return spelling_; }
    // Selects the next misspelt word after the selection, round the end
    // once; beeps and answers false when there is none.
    bool checkSpelling();
    // The guess panel, for the selected misspelt word (or the next one).
    void showGuessPanel();
    // The guess panel's buttons: each change of the text is one undo step.
    void changeSpelling(const QString& replacement) override;
    void findNextMisspelling() override;
    void ignoreSpelling() override;
    void learnSpelling() override;
    // The contextual menu for a point of the view: a misspelt word's first
    // guesses, Ignore Spelling and Learn Spelling above the usual items.
    // The caller owns it.
    QMenu* createContextMenu(const QPoint& position);

    // The panels work for this view no more: its session ended.
    void closePanels();

    // ---- links, lists and tables (SCTextPanels.cpp) ----
    // The panels, made on first use; they go with the view.
    TLinkPanel* linkPanel();
    TListPanel* listPanel();
    TTablePanel* tablePanel();
    void orderFrontLinkPanel();
    void orderFrontListPanel();
    void orderFrontTablePanel();
    // Opens a link's address with the desktop's opener, when its scheme is
    // http, https, mailto or ftp; false for any other.
    static bool openLink(const QString& address);

    // What Copy Font took.
    QTextCharFormat copiedFont;

    // ---- the text as the platform's text view gives it (SCTextView.cpp) ----
    // Ranges are UTF-16 units of the text, an image one U+FFFC, clamped to
    // the text. Changes of the program's own, not the user's.
    // Replaces the characters of `range` with flat RTFD (or RTF), its
    // images included; false, nothing changed, for data that is neither.
    bool replaceCharactersInRangeWithRTFD(NSRange range, CFDataRef data);
    void replaceCharactersInRangeWithString(NSRange range, CFStringRef text);
    // The characters of `range` as flat RTFD: new data the caller releases.
    CFDataRef RTFDFromRange(NSRange range) const;
    // The characters, an image as U+FFFC; a new string the caller releases.
    CFStringRef copyString() const;
    NSUInteger textLength() const;
    // Rich text takes formats from the clipboard and from drops, plain text
    // the characters alone; graphics are taken only while both are on.
    void setRichText(bool rich) { setAcceptRichText(rich); }
    bool isRichText() const { return acceptRichText(); }
    void setImportsGraphics(bool imports) { importsGraphics_ = imports; }
    bool importsGraphics() const { return importsGraphics_; }
    // A text that is not editable can still be selected and copied.
    void setEditable(bool editable);
    bool isEditable() const { return !isReadOnly(); }
    NSRange selectedRange() const;
    void setSelectedRange(NSRange range);
    void scrollRangeToVisible(NSRange range);
    // The find commands show a small find bar over the field's top right
    // and search the text; without it they are taken and do nothing.
    void setUsesFindPanel(bool uses) { usesFindPanel_ = uses; }
    bool usesFindPanel() const { return usesFindPanel_; }
    // The font command opens the font dialog on the selection.
    void setUsesFontPanel(bool uses) { usesFontPanel_ = uses; }
    bool usesFontPanel() const { return usesFontPanel_; }
    // The find commands ("find", "fndn", "fndp", "fusf", "fjts"); false
    // for another command.
    bool findCommand(UInt32 command);
    // Cut, copy, paste (the clipboard's richest form the view takes), clear
    // and select all ("cut ", "copy", "past", "clea", "sall"); a text that
    // is not editable is copied from and selected, never changed. False for
    // another command.
    bool clipboardCommand(UInt32 command);
    // The find bar, nil until first shown.
    QWidget* findBar() const { return findBar_; }
    // Searches for the find bar's text from the selection on (or back),
    // round the end; false when it is nowhere.
    bool findNext(bool backwards);

protected:
    // What the clipboard and drops bring, as the text takes it: flat RTFD,
    // RTF, HTML, an image, or the characters alone.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // Copies carry RTF and flat RTFD beside Qt's own forms.
    QMimeData* createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Control-click on a link opens it.
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    static void CancelTimerFired(EventLoopTimerRef timer, void* view);
    // Corrects the word that ends at `end` (automatic correction).
    void CorrectWordEndingAt(int end);
    // A correction undone: its word is not corrected again.
    void NoteUndoneCorrection();
    // The misspelt word the guess panel works on: the selection.
    QString SelectedMisspelling() const;
    void UpdateGuessPanel();

    TTextField* textField_ = nullptr;  // not retained
    bool marked_ = false;
    QString preeditText_;
    int programmatic_ = 0;
    // Whether the text or selection changed since the canvas was last told.
    bool contentChanged_ = true;
    EventLoopTimerRef cancelTimer_ = nullptr;
    bool importsGraphics_ = true;
    bool usesFindPanel_ = false;
    bool usesFontPanel_ = true;
    QWidget* findBar_ = nullptr;                 // a child, Qt's to free
    NSSpellingHighlighter* spelling_ = nullptr;  // a child
    bool automaticCorrection_ = false;
    // The last automatic correction: the undo steps after it, the word it
    // replaced; and the words whose correction was undone.
    int correctionUndoSteps_ = -1;
    QString correctedWord_;
    QStringList refusedCorrections_;
    TLinkPanel* linkPanel_ = nullptr;  // children
    TListPanel* listPanel_ = nullptr;
    TTablePanel* tablePanel_ = nullptr;
};

// The clipboard's and drops' form of flat RTFD.
inline constexpr char kFlatRTFDMimeType[] = "application/x-flat-rtfd";

// Font traits of the formatting commands.
enum : UInt32 {
    kFontTraitItalic = 1,
    kFontTraitBold = 2,
};

class TTextField : public NSObject {
public:
    // Owned by the caller; the canvas (not retained) may be nil.
    static TTextField* newWithFrame(CGRect frame, TSpriteCanvas* canvas);
    static TTextField* newSingleLineWithFrame(CGRect frame, TSpriteCanvas* canvas);
    static TTextField* newScrollableWithFrame(CGRect frame, TSpriteCanvas* canvas);

    TCanvasTextView* textView() const { return textView_; }
    // The text view when the field scrolls, else nil.
    QTextEdit* scrollView() const { return scrollable_ || singleLine_ ? textView_ : nullptr; }
    QWidget* container() const { return textView_; }
    QTextDocument* textStorage() const;
    TSpriteCanvas* canvas() const;
    WindowRef window() const;
    HIViewRef view() const { return view_; }
    bool isSingleLine() const { return singleLine_; }
    bool isScrollable() const { return scrollable_; }
    UInt32 options() const { return options_; }
    CGSize baseSize() const { return baseSize_; }
    Float32 savedHeight() const { return savedHeight_; }

    void setOptions(UInt32 options) { options_ = options; }
    // The vertical scroller of a scrolling field (nothing for another
    // field): `scroller` takes the place of the view's own (the field owns
    // it from then on). It shows only while the text is taller than the
    // field, and it follows the caret.
    void setScroller(QScrollBar* scroller);
    QScrollBar* scroller() const;
    // With none, the text still scrolls with the caret, without a scroller.
    void setHasScroller(bool has);
    bool hasScroller() const;

    // Wraps `widget` in an HIView over the canvas at `frame` (canvas
    // coordinates) and shows it.
    void appendHICocoaView(QWidget* widget, CGRect frame);
    // Shows the field again over the canvas at `frame` and focuses it.
    void attach(CGRect frame);
    // Takes the field out of its window, keeping it whole; answers the
    // field retained, for the caller.
    TTextField* detach();
    void setFrame(CGRect frame);
    void resize(CGRect frame);
    void makeFirstResponder();
    // The field's content in `rect` (the field's coordinates), drawn as it
    // shows; owned by the caller; nil for an empty rect.
    CGImageRef copyImage(CGRect rect);

    void notifyTextChanged();
    // Measures the text, reports a height change of a whole point or more,
    // grows a field that does not scroll, then reports the text.
    void updateSize();

    const char* className() const override { return "TTextField"; }

private:
    TTextField(CGRect frame, TSpriteCanvas* canvas);
    ~TTextField() override;

    // The frame in the coordinates of the view the field goes into.
    CGRect FrameInHost(CGRect frame, HIViewRef* host) const;

    HIViewRef view_ = nullptr;  // one reference of our own
    TCanvasTextView* textView_ = nullptr;
    TSpriteCanvas* canvas_ = nullptr;  // not retained
    CGSize baseSize_ = {0, 0};
    Float32 savedHeight_ = 0;
    bool singleLine_ = false;
    bool scrollable_ = false;
    UInt32 options_ = 0;
};

// The session: class operations only.
class TEditSession : public TResponder {
    BRINDLET_CLASS(TEditSession, TResponder)

public:
    // Stops an active session first, then lays a new field of the kind the
    // options ask (plain over scrollable over single-line; plain when none
    // is asked) over the canvas at `frame`, with the text and attributes.
    static void StartEditing(CFStringRef text, NSAttributeDictionary* attributes, CGRect frame, UInt32 options,
                             TSpriteCanvas* canvas);
    // Resumes with a field kept from an earlier session.
    static void StartEditing(TTextField* field, CGRect frame);
    // Tells the delegate and the observers the final text, then lets the
    // field go; nothing outside a session.
    static void StopEditing();
    static bool IsEditing();
    static TTextField* SharedField();
    static TCanvasTextView* SharedTextView();
    // The holder of the session's delegate.
    static TObject* SharedSession();
    // The text while editing (not the caller's), else nil.
    static CFStringRef GetString();
    // The same, the caller's.
    static CFStringRef CopyString();
    static void SetFrame(CGRect frame);
    // Menu items: 200 enabled exactly while editing; in 129 the text
    // commands exactly while editing, the others exactly while not.
    static void UpdateCommandStatus(const HICommand& command);
    // The text commands, while editing: result noErr for those handled.
    static void ProcessCommand(const HICommand& command, OSStatus& result);
    // The spelling states of the text view from the menu items' checks.
    static void RestorePreferences();

protected:
    TEditSession() = default;
};

// Menu identifiers of the edit commands.
inline constexpr MenuID kEditSessionMenuID = 200;
inline constexpr MenuID kEditMenuID = 129;

void InitializeSCTextFieldUnit();
