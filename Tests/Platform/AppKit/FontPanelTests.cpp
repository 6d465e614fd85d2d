// The Font Manager's family numbers and the font panel: one non-modal font
// dialog that tells its target of the user's choices as Carbon events, and
// of nothing the program set itself.
#include <AppKit/FontPanel.h>
#include <CGTestSupport.h>
#include <QtTestApplication.h>

#include <CarbonCore/CarbonEvents.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

testing::Environment* const gWidgetApplication = AddQtTestApplication<QApplication>("FontPanelTests");

std::vector<unsigned char> Pascal(const std::string& text)
{
    std::vector<unsigned char> bytes(1 + text.size());
    bytes[0] = static_cast<unsigned char>(text.size());
    std::memcpy(bytes.data() + 1, text.data(), text.size());
    return bytes;
}

std::string NameOf(FMFontFamily family)
{
    Str255 name{};
    if (FMGetFontFamilyName(family, name) != noErr)
        return "(none)";
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

struct Told {
    EventKind kind;
    FMFontFamily family;
    FMFontStyle style;
    FMFontSize size;
};

OSStatus Record(EventHandlerCallRef, EventRef event, void* log)
{
    Told told{GetEventKind(event), 0, 0, 0};
    GetEventParameter(event, kEventParamFMFontFamily, typeFMFontFamily, nullptr, sizeof told.family, nullptr,
                      &told.family);
    GetEventParameter(event, kEventParamFMFontStyle, typeFMFontStyle, nullptr, sizeof told.style, nullptr, &told.style);
    GetEventParameter(event, kEventParamFMFontSize, typeFMFontSize, nullptr, sizeof told.size, nullptr, &told.size);
    static_cast<std::vector<Told>*>(log)->push_back(told);
    return noErr;
}

}  // namespace

TEST(FontManager, FamiliesAreNumberedByNameForTheProcessesLife)
{
    if (!QFontDatabase::families().contains("DejaVu Sans"))
        GTEST_SKIP() << "needs the DejaVu fonts (fonts-dejavu-core)";
    const FMFontFamily sans = FMGetFontFamilyFromName(Pascal("DejaVu Sans").data());
    ASSERT_GE(sans, 1);
    EXPECT_EQ(NameOf(sans), "DejaVu Sans");
    const struct {
        const char* name;
        FMFontFamily expected;
    } rows[] = {
        {"DejaVu Sans", sans},      {"dejavu SANS", sans},
        {"DejaVu Sans Bold", sans}, {"No Such Family", kInvalidFontFamily},
        {"", kInvalidFontFamily},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FMGetFontFamilyFromName(Pascal(row.name).data()), row.expected);
    }
    EXPECT_EQ(FMGetFontFamilyFromName(nullptr), kInvalidFontFamily);
    const FMFontFamily serif = FMGetFontFamilyFromName(Pascal("DejaVu Serif").data());
    EXPECT_NE(serif, sans);
    EXPECT_EQ(NameOf(serif), "DejaVu Serif");

    // Numbers that name no family leave the output as it was.
    for (FMFontFamily family : {FMFontFamily(0), kInvalidFontFamily, FMFontFamily(30000)}) {
        SCOPED_TRACE(family);
        Str255 name;
        std::memset(name, 0xAB, sizeof name);
        EXPECT_EQ(FMGetFontFamilyName(family, name), kFMInvalidFontFamilyErr);
        EXPECT_EQ(name[0], 0xAB);
    }
    EXPECT_EQ(FMGetFontFamilyName(sans, nullptr), paramErr);
}

TEST(FontPanel, TellsItsTargetOfTheUsersChoicesAndOfNothingTheProgramSet)
{
    if (!QFontDatabase::families().contains("DejaVu Serif"))
        GTEST_SKIP() << "needs the DejaVu fonts (fonts-dejavu-core)";
    FontSelectionQDStyle selection{kFontSelectionQDStyleVersionZero, {0, kFontStyleNormal}, 12, false, 0};
    EXPECT_EQ(SetFontInfoForSelection(FourCC("ttyp"), 1, &selection, nullptr), paramErr);
    EXPECT_EQ(SetFontInfoForSelection(kFontSelectionQDType, 2, &selection, nullptr), paramErr);
    EXPECT_EQ(SetFontInfoForSelection(kFontSelectionQDType, 1, nullptr, nullptr), paramErr);

    std::vector<Told> told;
    static const EventTypeSpec kEvents[] = {{kEventClassFont, kEventFontSelection},
                                            {kEventClassFont, kEventFontPanelClosed}};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(InstallApplicationEventHandler(Record, 2, kEvents, &told, &handler), noErr);

    EXPECT_FALSE(FPIsFontPanelVisible());
    ASSERT_EQ(FPShowHideFontPanel(), noErr);
    EXPECT_TRUE(FPIsFontPanelVisible());
    QFontDialog* dialog = FPGetFontPanelDialog();
    ASSERT_NE(dialog, nullptr);

    const FMFontFamily serif = FMGetFontFamilyFromName(reinterpret_cast<ConstStr255Param>("\x0c"
                                                                                          "DejaVu Serif"));
    selection = {kFontSelectionQDStyleVersionZero, {serif, kFontStyleBold}, 15, false, 0};
    ASSERT_EQ(SetFontInfoForSelection(kFontSelectionQDType, 1, &selection, nullptr), noErr);
    EXPECT_EQ(dialog->currentFont().family(), "DejaVu Serif");
    EXPECT_EQ(dialog->currentFont().pointSize(), 15);
    EXPECT_TRUE(dialog->currentFont().bold());
    EXPECT_TRUE(told.empty()) << "presetting tells nobody";

    QFont chosen("DejaVu Sans", 11);
    chosen.setItalic(true);
    dialog->setCurrentFont(chosen);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().kind, kEventFontSelection);
    EXPECT_EQ(NameOf(told.back().family), "DejaVu Sans");
    EXPECT_EQ(told.back().size, 11);
    EXPECT_EQ(told.back().style & kFontStyleItalic, kFontStyleItalic);

    const size_t before = told.size();
    ASSERT_EQ(FPShowHideFontPanel(), noErr);
    EXPECT_FALSE(FPIsFontPanelVisible());
    ASSERT_EQ(told.size(), before + 1);
    EXPECT_EQ(told.back().kind, kEventFontPanelClosed);
    EXPECT_EQ(FPGetFontPanelDialog(), dialog) << "one panel for the program's life";
    RemoveEventHandler(handler);
}
