// A reference that does not keep its object alive and reads nil once the
// object is gone, for what must not outlive the object it points at nor
// keep it: a pane and the row it edits, an alert and the card it asks
// about.
//
// The object's address alone cannot tell: a new object may be made where a
// freed one was. So the object carries a stamp of its own (an integer
// property, given on the first weak reference and never copied), and the
// reference holds the object only while an object at that address is
// alive, is not being taken down, and carries the same stamp.
#pragma once

#include <Units/Classes/TObjectUnit.h>

namespace brindlet {

// The stamp of an object, given on first use.
SInt32 WeakObjectStamp(TObject* object);

template <typename T>
class TWeakObject {
public:
    TWeakObject() = default;
    explicit TWeakObject(T* object) { Reset(object); }

    void Reset(T* object = nullptr)
    {
        object_ = object;
        stamp_ = object != nullptr ? WeakObjectStamp(object) : 0;
    }
    // The object, or nil once it went (or while it is being taken down).
    T* Get() const
    {
        if (object_ == nullptr || !TObject::IsLiveObject(static_cast<const TObject*>(object_)))
            return nullptr;
        const TObject* object = object_;
        if (object->GetRetainCount() < 1 || object->GetIntegerProperty(kStampProperty) != stamp_)
            return nullptr;
        return object_;
    }
    explicit operator bool() const { return Get() != nullptr; }
    // Whether the reference was given this object (alive or not): for
    // comparing with an object that is itself going.
    bool Names(const TObject* object) const { return object != nullptr && object_ == object; }

    static constexpr const char* kStampProperty = "TWeakObject.stamp";

private:
    T* object_ = nullptr;
    SInt32 stamp_ = 0;
};

inline SInt32 WeakObjectStamp(TObject* object)
{
    static SInt32 lastStamp = 0;
    const char* key = TWeakObject<TObject>::kStampProperty;
    SInt32 stamp = object->GetIntegerProperty(key);
    if (stamp <= 0) {
        stamp = ++lastStamp;
        object->SetIntegerProperty(key, stamp);
    }
    return stamp;
}

}  // namespace brindlet
