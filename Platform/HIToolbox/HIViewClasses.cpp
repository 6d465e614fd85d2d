// Classes of views registered by name (HIObject subclasses), and the views
// made of them.
#include "HIViewInternal.h"

#include <CoreFoundation/CFStringUTF8.h>

#include <map>
#include <memory>
#include <string>

using namespace hiview;
// ---- classes ----

namespace {

std::map<std::string, std::unique_ptr<OpaqueHIObjectClassRef>>& Classes()
{
    static auto* const classes = new std::map<std::string, std::unique_ptr<OpaqueHIObjectClassRef>>;
    return *classes;
}

const std::string kPlainViewClass = "com.apple.hiview";

std::string ClassName(CFStringRef name)
{
    return name ? CFStringToUTF8(name) : std::string();
}

}  // namespace

OSStatus HIObjectRegisterSubclass(CFStringRef inClassID, CFStringRef inBaseClassID, OptionBits,
                                  EventHandlerUPP inConstructProc, ItemCount inNumEvents,
                                  const EventTypeSpec* inEventList, void* inConstructData,
                                  HIObjectClassRef* outClassRef)
{
    const std::string name = ClassName(inClassID);
    const std::string base = inBaseClassID ? ClassName(inBaseClassID) : kPlainViewClass;
    if (name.empty() || !inConstructProc || (inNumEvents > 0 && !inEventList))
        return paramErr;
    if (base != kPlainViewClass && !Classes().count(base))
        return paramErr;  // only views and their subclasses here
    if (Classes().count(name))
        return hiObjectClassExistsErr;
    auto objectClass = std::make_unique<OpaqueHIObjectClassRef>();
    objectClass->classID = name;
    objectClass->baseClassID = base;
    objectClass->construct = inConstructProc;
    objectClass->events.assign(inEventList, inEventList + inNumEvents);
    objectClass->constructData = inConstructData;
    if (outClassRef)
        *outClassRef = objectClass.get();
    Classes()[name] = std::move(objectClass);
    return noErr;
}

OSStatus HIObjectUnregisterClass(HIObjectClassRef inClassRef)
{
    for (auto entry = Classes().begin(); entry != Classes().end(); ++entry) {
        if (entry->second.get() == inClassRef) {
            if (inClassRef->instances > 0)
                return hiObjectClassHasInstancesErr;
            Classes().erase(entry);
            return noErr;
        }
    }
    return paramErr;
}

OSStatus HIObjectCreate(CFStringRef inClassID, EventRef inConstructData, HIObjectRef* outObject)
{
    if (!outObject)
        return paramErr;
    const std::string name = ClassName(inClassID);
    if (name == kPlainViewClass) {
        *outObject = NewView(kControlKindUserPane);
        return noErr;
    }
    auto found = Classes().find(name);
    if (found == Classes().end())
        return paramErr;
    OpaqueHIObjectClassRef* objectClass = found->second.get();
    HIViewRef view = NewView(kControlKindCustom);
    view->objectClass = objectClass;
    ++objectClass->instances;
    // Construct: the handler gets the new object and answers its instance
    // data, which every later call of the handler receives.
    const EventTypeSpec constructType = {kEventClassHIObject, kEventHIObjectConstruct};
    EventHandlerRef constructHandler = nullptr;
    InstallEventHandler(view->target, objectClass->construct, 1, &constructType, objectClass->constructData,
                        &constructHandler);
    EventRef construct = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectConstruct, 0, 0, &construct);
    SetEventParameter(construct, kEventParamHIObjectInstance, typeHIObjectRef, sizeof view, &view);
    const OSStatus constructed = SendEventToEventTargetWithOptions(construct, view->target, kEventTargetDontPropagate);
    void* instance = nullptr;
    GetEventParameter(construct, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof instance, nullptr,
                      &instance);
    ReleaseEvent(construct);
    RemoveEventHandler(constructHandler);
    if (constructed != noErr) {
        --objectClass->instances;
        view->objectClass = nullptr;
        DisposeControl(view);
        CFRelease(view);
        return constructed;
    }
    view->instance = instance;
    std::vector<EventTypeSpec> types = objectClass->events;
    types.push_back({kEventClassHIObject, kEventHIObjectInitialize});
    types.push_back({kEventClassHIObject, kEventHIObjectDestruct});
    InstallEventHandler(view->target, objectClass->construct, types.size(), types.data(), instance,
                        &view->classHandler);
    // Initialise: the caller's parameters (bounds, features, its own) on
    // an event of the initialise kind.
    EventRef sent = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, 0, &sent);
    if (inConstructData) {
        for (EventParamName name : {kEventParamBounds, kEventParamControlFeatures, FourCC("para"), FourCC("data")}) {
            UInt32 size = 0;
            EventParamType type = 0;
            if (GetEventParameter(inConstructData, name, typeWildCard, &type, 0, &size, nullptr) != noErr)
                continue;
            std::vector<UInt8> bytes(size);
            GetEventParameter(inConstructData, name, typeWildCard, nullptr, size, nullptr, bytes.data());
            SetEventParameter(sent, name, type, size, bytes.data());
        }
    }
    HIRect bounds = {};
    if (GetEventParameter(sent, kEventParamBounds, typeHIRect, nullptr, sizeof bounds, nullptr, &bounds) == noErr)
        view->frame = bounds;
    UInt32 features = 0;
    if (GetEventParameter(sent, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr, &features) ==
        noErr)
        view->features = features;
    const OSStatus initialized = SendEventToEventTargetWithOptions(sent, view->target, kEventTargetDontPropagate);
    ReleaseEvent(sent);
    if (initialized != noErr && initialized != eventNotHandledErr) {
        DisposeControl(view);
        CFRelease(view);
        return initialized;
    }
    *outObject = view;
    return noErr;
}

Boolean HIObjectIsOfClass(HIObjectRef inObject, CFStringRef inObjectClassID)
{
    HIViewRef view = AsView(inObject);
    if (!view)
        return false;
    const std::string name = ClassName(inObjectClassID);
    if (name == kPlainViewClass)
        return true;
    for (OpaqueHIObjectClassRef* objectClass = view->objectClass; objectClass;) {
        if (objectClass->classID == name)
            return true;
        auto base = Classes().find(objectClass->baseClassID);
        objectClass = base == Classes().end() ? nullptr : base->second.get();
    }
    return false;
}

void* HIObjectDynamicCast(HIObjectRef inObject, CFStringRef inClassID)
{
    HIViewRef view = AsView(inObject);
    return view && view->objectClass && view->objectClass->classID == ClassName(inClassID) ? view->instance : nullptr;
}

CFStringRef HIObjectCopyClassID(HIObjectRef inObject)
{
    HIViewRef view = AsView(inObject);
    if (!view)
        return nullptr;
    return CFStringCreateWithUTF8(view->objectClass ? view->objectClass->classID : kPlainViewClass);
}

EventTargetRef HIObjectGetEventTarget(HIObjectRef inObject)
{
    return GetControlEventTarget(inObject);
}

OSStatus HIViewCreatePlain(const HIRect* frame, HIViewRef* outView)
{
    if (!outView)
        return paramErr;
    HIViewRef view = NewView(kControlKindUserPane);
    if (frame)
        view->frame = *frame;
    *outView = view;
    return noErr;
}

OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features, ControlRef* outControl)
{
    if (!outControl || !boundsRect || (window && !IsValidWindowPtr(window)))
        return paramErr;
    const HIRect frame = {
        {CGFloat(boundsRect->left), CGFloat(boundsRect->top)},
        {CGFloat(boundsRect->right - boundsRect->left), CGFloat(boundsRect->bottom - boundsRect->top)}};
    HIViewRef view = HIViewCreateOfKind(kControlKindUserPane, window, frame);
    view->features = features;
    if (window)
        CFRelease(view);  // the content view holds it
    *outControl = view;
    return noErr;
}
