// Documents and the list of them every window keeps. The framework has no
// concrete document: programs derive from TDocument and answer its hooks.
// A list holds its documents by identity (retained), with one active
// document; the close path and the quit sequence ask it for dirty ones.
//
// The lists sit below the windows, the file dialogs and the application:
// what they need of those (asking the user to save, telling of a failed
// save, whether the application is quitting, the creator of the files
// saved) they ask of a host, which the application hands them when the
// framework starts. The open-document command lives here too, so that
// whatever asks for a document to be opened needs only the documents.
#pragma once

#include <Units/Classes/TObjectUnit.h>

#include <CoreServices/CoreServices.h>
#include <HIToolbox/Navigation.h>
#include <HIToolbox/Nibs.h>

class TDocument;
class TView;

// The options of the framework's open-document command, copied whole into
// and out of the command's 'OPOT' parameter. Zero-filled by default except
// selectOpenWindow.
struct ApplicationOpenCommandOptions {
    FSRef item;
    // Do not look for a window or document that shows the item already.
    Boolean skipOpenCheck;
    // A document found open is neither brought forward nor opened again.
    Boolean keepDocumentBehind;
    // A window found open is brought forward.
    Boolean selectOpenWindow;
    // The item came with the system's open-documents event.
    Boolean fromFinder;
    // The item was chosen in the framework's Open dialog.
    Boolean fromOpenDialog;
    UInt8 reserved[32];
    // A block of the caller's data (a memory-manager block once in the
    // command) and its size.
    void* extraData;
    SInt32 extraDataSize;
};

// Whether a close was sent by the application's quit: a Boolean parameter
// of the close event, true while quitting.
inline constexpr EventParamName kEventParamQuitting = FourCC("aqit");

// What document lists, and the windows that keep them, ask of the program
// around them.
class TDocumentListHost {
public:
    // Asks the user whether to save the document's changes, as a sheet of
    // `window` (nil: a dialog of its own); `event` is the close that asked
    // (nil: none). The answer comes later, through the document: saved or
    // dropped, it leaves the window and the close goes on.
    virtual void AskToSaveDocument(TDocument* document, WindowRef window, EventRef event) = 0;
    // Lets the user name a file for the document and save it there.
    virtual void AskToSaveDocumentAs(TDocument* document, WindowRef window) = 0;
    // Tells the user that the document could not be saved (as `name`, when
    // given; nil: under its own name).
    virtual void ReportSaveFailure(TDocument* document, CFStringRef name, OSStatus status) = 0;
    // Whether the application is quitting: a close then goes on with the
    // quit.
    virtual bool IsQuitting() = 0;
    // The user stopped a close: the quit, if any, is over.
    virtual void StopQuitting() = 0;
    // The creator code the files made for documents carry (0: none).
    virtual OSType GetFileCreator() = 0;

protected:
    ~TDocumentListHost() = default;
};

// What the framework asks of a document.
class TDocument : public TObject {
    BRINDLET_CLASS(TDocument, TObject)

public:
    static TDocument* Create() { return CreateInstance<TDocument>(); }
    void Deallocate() override;

    virtual ShortString GetDisplayName() { return displayName_; }
    void SetDisplayName(const ShortString& name) { displayName_ = name; }
    // The file; "saved" means it names one.
    virtual FSRef GetFile() { return file_; }
    void SetFile(const FSRef& file) { file_ = file; }
    bool HasValidFile();
    virtual bool IsDirty() { return dirty_; }
    virtual void SetDirty(bool dirty) { dirty_ = dirty; }
    // The view showing the document (retained); nil when none.
    virtual TView* GetView() { return view_; }
    void SetView(TView* view);
    // Writes the document to its file; the base has nothing to write.
    virtual OSStatus Save() { return noErr; }
    virtual OSStatus Revert() { return eventNotHandledErr; }
    // Opens the document again, as asked by the open command's options.
    virtual void Reopen(const ApplicationOpenCommandOptions&) {}
    // The document's own commands.
    virtual void ProcessCommand(const HICommandExtended&, EventRef, OSStatus&) {}
    // The field the save command resets before saving.
    SInt32 GetSaveField() const { return saveField_; }
    void SetSaveField(SInt32 value) { saveField_ = value; }
    // The type a file made for the document gets ('????': none).
    virtual OSType GetFileType() { return FourCC("????"); }
    // Set while a file dialog saves the document, with why the save was
    // asked for: 1 a document closing, 2 the application quitting, 3 the
    // window closing, 0 a plain save.
    bool IsSaving() const { return saving_; }
    UInt32 GetSaveReason() const { return saveReason_; }
    void SetSaving(bool saving, UInt32 reason = 0)
    {
        saving_ = saving;
        saveReason_ = saving ? reason : 0;
    }
    // Runs once a Save As put the document into its new file.
    virtual void HandleSavedAs() {}

protected:
    TDocument() = default;

private:
    ShortString displayName_;
    FSRef file_{};
    bool dirty_ = false;
    TView* view_ = nullptr;
    SInt32 saveField_ = 0;
    bool saving_ = false;
    UInt32 saveReason_ = 0;
};

// The callbacks of an array of documents, as a list holds them: documents
// are held by identity and not owned (a document belongs to its program,
// which removes it from the list before freeing it).
extern const CFArrayCallBacks kDocumentArrayCallBacks;

typedef void (*TDocumentListApplierFunction)(TDocument* document, void* context);

class TDocumentList : public TObject {
    BRINDLET_CLASS(TDocumentList, TObject)

public:
    static TDocumentList* Create() { return CreateInstance<TDocumentList>(); }
    void Initialize() override;
    void Deallocate() override;

    // A new array (the caller releases it) of the dirty documents, in order.
    virtual CFArrayRef GetDirtyDocuments();
    virtual bool ContainsDirtyDocuments();
    virtual TDocument* GetActive() { return active_; }
    // The document after the active one, the first after the last; nil
    // without an active document in the list.
    virtual TDocument* GetNext();
    virtual SInt16 GetCount();
    // The array itself.
    virtual CFArrayRef GetList() { return documents_; }
    // A new array of the documents' files (one entry each, in order, see
    // CreateDocumentListEntry); nil for an empty list.
    virtual CFArrayRef CopyList();
    virtual void ApplyFunction(TDocumentListApplierFunction function, void* context);
    // The first document whose file is the item; nil when none.
    virtual TDocument* FindDocument(const FSRef& item);
    virtual void Clear();
    virtual void SetActive(TDocument* document) { active_ = document; }
    // Appends the document and makes it the active one.
    virtual void Append(TDocument* document);
    // Takes a listed document out; the list then has no active document.
    virtual void Remove(TDocument* document);
    // Brings a listed document's view forward.
    virtual void Select(TDocument* document);

    bool Contains(const TDocument* document) const;

    // The host every list asks (not retained; nil: none). Without one, a
    // list asks nothing, tells nothing and is never quitting, with a
    // warning line for each question it could not put.
    static void SetHost(TDocumentListHost* host);
    static TDocumentListHost& Host();

protected:
    TDocumentList() = default;

private:
    CFMutableArrayRef documents_ = nullptr;
    TDocument* active_ = nullptr;
};

// How a document's file is kept in a stored document list: a data block
// holding the file's absolute path (UTF-8, no terminator), so that the
// entry still names the file in a later run; an empty block for no file.
CFDataRef CreateDocumentListEntry(const FSRef& file);
// The file an entry names; false (and `file` all zero) when it is no entry
// or names nothing that exists.
bool GetDocumentListEntryFile(CFTypeRef entry, FSRef& file);

// ---- the open-document command ----

// Whoever asks for a document to be opened (the Open dialog, the recent
// items, the system) sends the application this command, with the options
// above; the application, a window or a document then opens it.
inline constexpr OSType kOpenDocumentCommand = FourCC("OPND");
inline constexpr EventParamName kEventParamOpenOptions = FourCC("OPOT");
inline constexpr EventParamName kEventParamOpenItem = FourCC("FREF");
// The open command's own copy of the caller's extra data (ours only).
inline constexpr EventParamName kEventParamOpenCopy = FourCC("OPCP");
inline constexpr EventParamName kEventParamSkipOpenCheck = FourCC("BOOL");

ApplicationOpenCommandOptions GetDefaultOpenCommandOptions();
// Sends the open-document command ('OPND') with the options to the
// application. Caller data given in `extraData` travels as a copy, freed
// after the command ran.
void SendOpenDocumentCommandWithOptions(const ApplicationOpenCommandOptions& options);

// Window property (creator 'WIND') holding a window's document list.
inline constexpr OSType kWindowPropertyTagDocumentList = FourCC("docL");

// Removes the document from the list kept in the window's 'docL' property.
void RemoveDocumentFromList(TDocument* document, WindowRef window);
