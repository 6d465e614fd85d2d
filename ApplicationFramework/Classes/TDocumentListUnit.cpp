#include "TDocumentListUnit.h"

#include <ApplicationFramework/Classes/TViewUnit.h>
#include <Units/Utilities/CFUtilities.h>
#include <Units/Utilities/FSUtilities.h>

#include <CarbonCore/CarbonEvents.h>
#include <CarbonCore/MacMemory.h>
#include <HIToolbox/MacWindows.h>
#include <Support/Diagnostics.h>

#include <climits>
#include <cstring>
#include <string>

BRINDLET_DEFINE_CLASS(TDocument, TObject)
BRINDLET_DEFINE_CLASS(TDocumentList, TObject)

const CFArrayCallBacks kDocumentArrayCallBacks = {0, CFRetainPointerCallback, nullptr, nullptr, nullptr};

namespace {

TDocument* DocumentAt(CFArrayRef list, CFIndex index)
{
    return static_cast<TDocument*>(const_cast<void*>(CFArrayGetValueAtIndex(list, index)));
}

// The host of lists no application has taken on (a program that has not
// started the framework): nothing to ask with, so nothing is asked.
class TUnhostedDocuments final : public TDocumentListHost {
public:
    void AskToSaveDocument(TDocument* document, WindowRef, EventRef) override { Unanswered("ask to save", document); }
    void AskToSaveDocumentAs(TDocument* document, WindowRef) override { Unanswered("ask to save as", document); }
    void ReportSaveFailure(TDocument* document, CFStringRef, OSStatus) override
    {
        Unanswered("report the failed save of", document);
    }
    bool IsQuitting() override { return false; }
    void StopQuitting() override {}
    OSType GetFileCreator() override { return 0; }

private:
    static void Unanswered(const char* question, TDocument* document)
    {
        const std::string name(document != nullptr ? document->GetDisplayName().View() : std::string_view());
        Diagnostics::WriteLine("Warning: TDocumentList has no host to " + std::string(question) + " \"" + name + "\".");
    }
};

TUnhostedDocuments unhosted;
TDocumentListHost* host = nullptr;

}  // namespace

// ---- TDocument ----

void TDocument::Deallocate()
{
    ReleaseObject(view_);
    Inherited::Deallocate();
}

bool TDocument::HasValidFile()
{
    return FSValidFSRef(GetFile());
}

void TDocument::SetView(TView* view)
{
    RetainObject(view_, view);
}

// ---- TDocumentList ----

void TDocumentList::Initialize()
{
    Inherited::Initialize();
    documents_ = CFArrayCreateMutable(nullptr, 0, &kDocumentArrayCallBacks);
}

void TDocumentList::Deallocate()
{
    if (documents_ != nullptr)
        CFRelease(documents_);
    documents_ = nullptr;
    active_ = nullptr;
    Inherited::Deallocate();
}

CFArrayRef TDocumentList::GetDirtyDocuments()
{
    CFMutableArrayRef dirty = CFArrayCreateMutable(nullptr, 0, &kDocumentArrayCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(documents_); ++i) {
        if (DocumentAt(documents_, i)->IsDirty())
            CFArrayAppendValue(dirty, DocumentAt(documents_, i));
    }
    return dirty;
}

bool TDocumentList::ContainsDirtyDocuments()
{
    for (CFIndex i = 0; i < CFArrayGetCount(documents_); ++i) {
        if (DocumentAt(documents_, i)->IsDirty())
            return true;
    }
    return false;
}

TDocument* TDocumentList::GetNext()
{
    const CFIndex count = CFArrayGetCount(documents_);
    const CFIndex index = CFArrayGetFirstIndexOfValue(documents_, CFRangeMake(0, count), active_);
    if (active_ == nullptr || index < 0)
        return nullptr;
    return DocumentAt(documents_, (index + 1) % count);
}

SInt16 TDocumentList::GetCount()
{
    return static_cast<SInt16>(CFArrayGetCount(documents_));
}

CFArrayRef TDocumentList::CopyList()
{
    const CFIndex count = CFArrayGetCount(documents_);
    if (count == 0)
        return nullptr;
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks);
    for (CFIndex i = 0; i < count; ++i) {
        CFDataRef entry = CreateDocumentListEntry(DocumentAt(documents_, i)->GetFile());
        CFArrayAppendValue(list, entry);
        CFRelease(entry);
    }
    return list;
}

CFDataRef CreateDocumentListEntry(const FSRef& file)
{
    char path[PATH_MAX] = {};
    if (!FSValidFSRef(file) || FSRefMakePath(&file, reinterpret_cast<UInt8*>(path), sizeof path) != noErr)
        path[0] = 0;
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(path), static_cast<CFIndex>(std::strlen(path)));
}

bool GetDocumentListEntryFile(CFTypeRef entry, FSRef& file)
{
    file = FSRef{};
    if (entry == nullptr || CFGetTypeID(entry) != CFDataGetTypeID())
        return false;
    CFDataRef data = static_cast<CFDataRef>(entry);
    const CFIndex length = CFDataGetLength(data);
    if (length <= 0 || length >= PATH_MAX)
        return false;
    std::string path(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(length));
    if (path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    return FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &file, nullptr) == noErr;
}

void TDocumentList::ApplyFunction(TDocumentListApplierFunction function, void* context)
{
    if (function == nullptr)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(documents_); ++i)
        function(DocumentAt(documents_, i), context);
}

TDocument* TDocumentList::FindDocument(const FSRef& item)
{
    for (CFIndex i = 0; i < CFArrayGetCount(documents_); ++i) {
        const FSRef file = DocumentAt(documents_, i)->GetFile();
        if (FSCompareFSRefs(&file, &item) == noErr)
            return DocumentAt(documents_, i);
    }
    return nullptr;
}

void TDocumentList::Clear()
{
    CFArrayRemoveAllValues(documents_);
    active_ = nullptr;
}

void TDocumentList::Append(TDocument* document)
{
    if (document == nullptr)
        return;
    CFArrayAppendValue(documents_, document);
    active_ = document;
}

bool TDocumentList::Contains(const TDocument* document) const
{
    return document != nullptr &&
           CFArrayGetFirstIndexOfValue(documents_, CFRangeMake(0, CFArrayGetCount(documents_)), document) >= 0;
}

void TDocumentList::Remove(TDocument* document)
{
    const CFIndex index =
        CFArrayGetFirstIndexOfValue(documents_, CFRangeMake(0, CFArrayGetCount(documents_)), document);
    if (document == nullptr || index < 0)
        return;
    active_ = nullptr;
    CFArrayRemoveValueAtIndex(documents_, index);
}

void TDocumentList::Select(TDocument* document)
{
    if (Contains(document) && document->GetView() != nullptr)
        document->GetView()->SelectViewObject();
}

void TDocumentList::SetHost(TDocumentListHost* newHost)
{
    host = newHost;
}

TDocumentListHost& TDocumentList::Host()
{
    return host != nullptr ? *host : unhosted;
}

void RemoveDocumentFromList(TDocument* document, WindowRef window)
{
    TDocumentList* list = nullptr;
    if (GetWindowProperty(window, FourCC("WIND"), kWindowPropertyTagDocumentList, sizeof list, nullptr, &list) !=
            noErr ||
        !TObject::IsLiveObject(list))
        return;
    list->Remove(document);
}

// ---- the open-document command ----

ApplicationOpenCommandOptions GetDefaultOpenCommandOptions()
{
    ApplicationOpenCommandOptions options;
    std::memset(&options, 0, sizeof options);
    options.selectOpenWindow = true;
    return options;
}

void SendOpenDocumentCommandWithOptions(const ApplicationOpenCommandOptions& options)
{
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event) != noErr)
        return;
    HICommand command{};
    command.commandID = kOpenDocumentCommand;
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    if (FSValidFSRef(options.item))
        SetEventParameter(event, kEventParamOpenItem, typeFSRef, sizeof options.item, &options.item);
    // The caller's block is copied into one the command owns, so that the
    // handler frees only its own copy and the caller keeps its block.
    ApplicationOpenCommandOptions sent = options;
    Ptr copy = nullptr;
    if (options.extraData != nullptr && options.extraDataSize > 0) {
        copy = NewPtr(options.extraDataSize);
        if (copy != nullptr)
            std::memcpy(copy, options.extraData, options.extraDataSize);
        sent.extraData = copy;
        sent.extraDataSize = copy != nullptr ? options.extraDataSize : 0;
    }
    SetEventParameter(event, kEventParamOpenOptions, typeVoidPtr, sizeof sent, &sent);
    // Names the block the command owns, so that only that block is freed.
    if (copy != nullptr)
        SetEventParameter(event, kEventParamOpenCopy, typeVoidPtr, sizeof copy, &copy);
    SendEventToEventTarget(event, GetApplicationEventTarget());
    ReleaseEvent(event);
}
