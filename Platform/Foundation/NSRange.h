// A range of characters (UTF-16 units) of a text: where it starts and how
// many it holds, as the text classes select and copy them.
#pragma once

#include <Foundation/NSObject.h>

struct NSRange {
    NSUInteger location = 0;
    NSUInteger length = 0;

    bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(NSUInteger location, NSUInteger length)
{
    return {location, length};
}

// The end of the range; saturates rather than wrapping round.
inline NSUInteger NSMaxRange(NSRange range)
{
    const NSUInteger end = range.location + range.length;
    return end < range.location ? ~NSUInteger(0) : end;
}
