// The application's side of documents: the review of several unsaved
// documents, a sheet listing them, every row selected, with Save (the
// selected ones), Don't Save (all of them) and Cancel. Once the documents
// are saved or dropped they leave the parent's document list and the
// window's close, or the application's quit, goes on. A window hands its
// unsaved documents to the review through the application's "revd"
// command, so the review sits beside the application, above the windows
// and their document lists.
#pragma once

#include <ApplicationFramework/Classes/TDataBrowserUnit.h>
#include <ApplicationFramework/Classes/TDocumentListUnit.h>
#include <ApplicationFramework/Classes/TWindowUnit.h>

// The list of the review: one row per document, its row ID the document's
// position in the array plus 1.
class TReviewFilesBrowser : public TDataBrowser {
    BRINDLET_CLASS(TReviewFilesBrowser, TDataBrowser)

public:
    void Deallocate() override;

    // The documents listed (the array is retained); with `listUnsaved`
    // documents that never had a file are listed too.
    void SetDocuments(CFArrayRef documents, bool listUnsaved);
    CFArrayRef GetDocuments() const { return documents_; }
    TDocument* DocumentOfItem(DataBrowserItemID item) const;

    // One row per listed document, every row selected.
    void Reload() override;
    OSStatus HandleItemData(DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef itemData,
                            bool setValue) override;

protected:
    TReviewFilesBrowser() = default;

private:
    CFArrayRef documents_ = nullptr;
    bool listUnsaved_ = false;
};

class TReviewFilesWindow : public TWindow {
    BRINDLET_CLASS(TReviewFilesWindow, TWindow)

public:
    // The review sheet on `parent` (nil: a window of its own) from the nib
    // window "Review Dialog"; nil (with a warning) when the nib has none.
    static TReviewFilesWindow* CreateReview(TWindow* parent, UInt32 action, CFArrayRef documents, bool listUnsaved,
                                            IBNibRef nib);
    void Deallocate() override;

    // Saves the documents of the selected rows; a saved row goes, and when
    // none is left the sheet is shut. noErr.
    virtual SInt32 Save();
    // Drops every listed document from the parent, takes the sheet down and
    // lets the close or the quit go on. noErr.
    virtual SInt32 Shut();
    virtual void SetActionWithEvent(EventRef event);
    virtual void ReleaseOwner();

    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& result) override;
    // The sheet waits for the user's answer: a quit walking the windows
    // stops at it instead of closing it.
    void HandleClosing(OSStatus& result) override { result = noErr; }

    TReviewFilesBrowser* GetBrowser() const { return browser_; }
    UInt32 GetAction() const { return action_; }
    void SetAction(UInt32 action) { action_ = action; }

protected:
    TReviewFilesWindow() = default;

private:
    // Takes the sheet down and releases the window (and this object).
    void TakeDown();
    void NoteGone();

    TWindow* parent_ = nullptr;
    WindowRef parentWindow_ = nullptr;
    TReviewFilesBrowser* browser_ = nullptr;
    UInt32 action_ = 0;
    CFArrayRef documents_ = nullptr;
    bool sheetNoted_ = false;
};

// Lets the user save or drop several unsaved documents of `parent` (nil:
// of the application): when some never had a file, the question whether to
// review or discard them, else the review sheet of the "Review Dialog"
// window of `nib`. `action` says what goes on once they are dealt with: 1
// nothing, 2 the quit (so does every review while the application quits),
// 3 closing the parent; an event (the close that asked) decides it instead
// when given. Nothing happens while the parent shows a sheet already.
void OpenReviewFilesDialog(TWindow* parent, UInt32 action, CFArrayRef documents, EventRef event, IBNibRef nib);

// The events of the review question (the user data is what it reviews).
void NavEventHandler(NavEventCallbackMessage selector, NavCBRecPtr record, void* review);
