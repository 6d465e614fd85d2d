// Predicates, as the units hand them from the service that made them to the
// same service's queries: opaque to their users. Each maker derives its own
// kind and recognises it when it is given back.
#pragma once

#include <Foundation/NSObject.h>

class NSPredicate : public NSObject {
public:
    const char* className() const override { return "NSPredicate"; }

protected:
    NSPredicate() = default;
};
