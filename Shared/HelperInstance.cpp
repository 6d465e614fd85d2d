#include "HelperInstance.h"

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreServices/SingleInstance.h>

bool IsHelperRunning()
{
    CFRef<CFStringRef> identifier(CFStringCreateWithUTF8(kHelperBundleIdentifier));
    return IsSingleInstanceRunning(identifier.get());
}
