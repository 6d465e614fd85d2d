// One due task as the helper reads it from a sheet: what the HUD's rows
// show and remind of. Records are plain values the reader fills from the
// archive (every value checked for its kind first), kept between passes for
// sheets that did not change.
#pragma once

#include <CoreFoundation/MacTypes.h>

#include <array>
#include <string>

namespace helper {

struct TaskInfo {
    // The row's identifier as archived ("uuid"); empty when it has none.
    std::string uuid;
    // What tells the row apart from every other: the sheet's path, a line
    // break, and the identifier, or for a row without one its place
    // ("#<card>/<index>/<index>…").
    std::string key;
    std::string text;
    // The due date ("due"), in seconds since the reference date.
    double due = 0;
    // The sheet file's path.
    std::string sheet;
    // The title and colour (red, green, blue, alpha) of the row's card.
    std::string title;
    std::array<float, 4> color{0.0f, 0.0f, 1.0f, 1.0f};
    SInt32 priority = 0;  // "style.priority"
    SInt32 status = 0;    // "style.status"
    SInt32 dateStyle = 0;
    SInt32 dateRepeat = 0;
    SInt32 dateNotify = 0;
    bool relativeDate = false;

    bool operator==(const TaskInfo&) const = default;
};

}  // namespace helper
