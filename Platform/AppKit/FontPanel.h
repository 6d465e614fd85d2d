// The font panel and the Font Manager's family numbers.
//
// The panel is one non-modal font dialog of the widget application
// (QFontDialog over the families fontconfig offers), made when it is first
// shown and kept for the program's life. It tells the target named by the
// last SetFontInfoForSelection what the user does with it, as Carbon events
// of class 'font': kEventFontSelection with the family, style and size of
// every font the user picks, kEventFontPanelClosed when the panel goes away.
// Presetting the panel tells nobody anything.
//
// A family number stands for one installed family for the life of the
// process; numbers start at 1, so that a value nobody could read (0) names
// none.
#pragma once

#include <CarbonCore/CarbonEvents.h>
#include <CoreFoundation/MacTypes.h>

class QFontDialog;

typedef SInt16 FMFontFamily;
typedef SInt16 FMFontStyle;
typedef SInt16 FMFontSize;

inline constexpr FMFontFamily kInvalidFontFamily = -1;
inline constexpr OSStatus kFMInvalidFontFamilyErr = -985;

// Style bits of a selection.
enum : FMFontStyle {
    kFontStyleNormal = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
};

// The number of the installed family of that name (letter case aside; a
// full name such as "DejaVu Sans Bold" names its family). The same name
// always answers the same number. kInvalidFontFamily for nil, for a name
// no installed family has, and without a GUI application.
FMFontFamily FMGetFontFamilyFromName(ConstStr255Param name);
// The family's name (UTF-8, cut at a character boundary to 255 bytes).
// kFMInvalidFontFamilyErr, with the output untouched, for a number that
// names no family; paramErr for a nil output.
OSStatus FMGetFontFamilyName(FMFontFamily family, Str255 name);

// ---- the panel ----

inline constexpr EventClass kEventClassFont = FourCC("font");
enum : EventKind {
    kEventFontPanelClosed = 1,
    kEventFontSelection = 2,
};
// Parameters of kEventFontSelection, each a 16-bit value of its own type.
inline constexpr EventParamName kEventParamFMFontFamily = FourCC("fmfm");
inline constexpr EventParamName kEventParamFMFontStyle = FourCC("fmst");
inline constexpr EventParamName kEventParamFMFontSize = FourCC("fmsz");
inline constexpr EventParamType typeFMFontFamily = FourCC("fmfm");
inline constexpr EventParamType typeFMFontStyle = FourCC("fmst");
inline constexpr EventParamType typeFMFontSize = FourCC("fmsz");

// The selection record of SetFontInfoForSelection (kFontSelectionQDType).
inline constexpr OSType kFontSelectionQDType = FourCC("qstl");
inline constexpr UInt32 kFontSelectionQDStyleVersionZero = 0;
struct FMFontFamilyInstance {
    FMFontFamily fontFamily;
    FMFontStyle fontStyle;
};
struct FontSelectionQDStyle {
    UInt32 version;
    FMFontFamilyInstance instance;
    FMFontSize size;
    Boolean hasColor;  // colours are not shown by this panel
    UInt8 reserved;
};

// Shows the panel when it is hidden, hides it (kEventFontPanelClosed) when
// it shows. paramErr without a widget application.
OSStatus FPShowHideFontPanel();
Boolean FPIsFontPanelVisible();
// Makes `target` (nil: the application) the one the panel tells from now
// on, and, with one record, shows its font in the panel: the family when
// the number names one (otherwise the panel's family stays), the size,
// bold and italic. paramErr for another type, more than one record, or
// one record without its bytes.
OSStatus SetFontInfoForSelection(OSType styleType, UInt32 numStyles, void* styles, EventTargetRef target);

// Our addition, for tests: the panel's dialog; nil until it was first shown.
QFontDialog* FPGetFontPanelDialog();
