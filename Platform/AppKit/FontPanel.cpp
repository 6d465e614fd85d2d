#include "FontPanel.h"

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreGraphics/CGContextInternal.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Family numbers: the name at index n - 1 is family n.
std::vector<QString>& FamilyTable()
{
    static std::vector<QString> families;
    return families;
}

struct Panel {
    QPointer<QFontDialog> dialog;
    EventTargetRef target = nullptr;
    // While the program sets the panel's font, the panel tells nobody.
    bool presetting = false;
};

Panel& ThePanel()
{
    static Panel panel;
    return panel;
}

bool HaveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

FMFontFamily NumberOf(const QString& name)
{
    std::vector<QString>& table = FamilyTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<FMFontFamily>(i + 1);
    if (qGuiApp == nullptr || name.isEmpty())
        return kInvalidFontFamily;
    const QStringList installed = CGFontFamilies();
    auto named = [&](const QString& wanted) {
        return std::find_if(installed.begin(), installed.end(),
                            [&](const QString& family) { return family.compare(wanted, Qt::CaseInsensitive) == 0; });
    };
    auto found = named(name);
    // A full name: its family, the style after the last blanks.
    for (qsizetype space = name.lastIndexOf(u' '); found == installed.end() && space > 0;
         space = name.lastIndexOf(u' ', space - 1))
        found = named(name.left(space));
    if (found == installed.end())
        return kInvalidFontFamily;
    // The family may be known under its own name already.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == *found)
            return static_cast<FMFontFamily>(i + 1);
    if (table.size() >= 32000)
        return kInvalidFontFamily;
    table.push_back(*found);
    return static_cast<FMFontFamily>(table.size());
}

void Tell(EventKind kind, const QFont* font)
{
    Panel& panel = ThePanel();
    EventTargetRef target = panel.target != nullptr ? panel.target : GetApplicationEventTarget();
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassFont, kind, GetCurrentEventTime(), kEventAttributeUserEvent, &event) != noErr)
        return;
    if (font != nullptr) {
        const FMFontFamily family = NumberOf(font->family());
        FMFontStyle style = kFontStyleNormal;
        if (font->bold())
            style |= kFontStyleBold;
        if (font->italic())
            style |= kFontStyleItalic;
        const int points = font->pointSize() > 0 ? font->pointSize() : font->pixelSize();
        const FMFontSize size = static_cast<FMFontSize>(std::clamp(points, 1, 32767));
        SetEventParameter(event, kEventParamFMFontFamily, typeFMFontFamily, sizeof family, &family);
        SetEventParameter(event, kEventParamFMFontStyle, typeFMFontStyle, sizeof style, &style);
        SetEventParameter(event, kEventParamFMFontSize, typeFMFontSize, sizeof size, &size);
    }
    SendEventToEventTarget(event, target);
    ReleaseEvent(event);
}

QFontDialog* Dialog()
{
    Panel& panel = ThePanel();
    if (panel.dialog != nullptr || !HaveWidgets())
        return panel.dialog;
    auto* dialog = new QFontDialog();
    dialog->setOption(QFontDialog::NoButtons);
    dialog->setModal(false);
    dialog->setWindowTitle(QStringLiteral("Fonts"));
    QObject::connect(dialog, &QFontDialog::currentFontChanged, dialog, [](const QFont& font) {
        if (!ThePanel().presetting)
            Tell(kEventFontSelection, &font);
    });
    // Closed by the user (the window's close box) or by FPShowHideFontPanel.
    QObject::connect(dialog, &QDialog::finished, dialog, [](int) { Tell(kEventFontPanelClosed, nullptr); });
    panel.dialog = dialog;
    return dialog;
}

}  // namespace

FMFontFamily FMGetFontFamilyFromName(ConstStr255Param name)
{
    if (name == nullptr)
        return kInvalidFontFamily;
    return NumberOf(QString::fromUtf8(reinterpret_cast<const char*>(name + 1), name[0]));
}

OSStatus FMGetFontFamilyName(FMFontFamily family, Str255 name)
{
    if (name == nullptr)
        return paramErr;
    const std::vector<QString>& table = FamilyTable();
    if (family < 1 || size_t(family) > table.size())
        return kFMInvalidFontFamilyErr;
    QByteArray bytes = table[size_t(family) - 1].toUtf8();
    qsizetype length = std::min<qsizetype>(bytes.size(), 255);
    // Never half a character.
    while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    name[0] = static_cast<unsigned char>(length);
    std::memcpy(name + 1, bytes.constData(), size_t(length));
    return noErr;
}

OSStatus FPShowHideFontPanel()
{
    QFontDialog* dialog = Dialog();
    if (dialog == nullptr)
        return paramErr;
    if (dialog->isVisible()) {
        dialog->close();
    } else {
        dialog->show();
        dialog->raise();
    }
    return noErr;
}

Boolean FPIsFontPanelVisible()
{
    const Panel& panel = ThePanel();
    return panel.dialog != nullptr && panel.dialog->isVisible();
}

OSStatus SetFontInfoForSelection(OSType styleType, UInt32 numStyles, void* styles, EventTargetRef target)
{
    if (styleType != kFontSelectionQDType || numStyles > 1 || (numStyles == 1 && styles == nullptr))
        return paramErr;
    Panel& panel = ThePanel();
    panel.target = target;
    if (numStyles == 0)
        return noErr;
    QFontDialog* dialog = Dialog();
    if (dialog == nullptr)
        return noErr;
    const auto* style = static_cast<const FontSelectionQDStyle*>(styles);
    QFont font = dialog->currentFont();
    const std::vector<QString>& table = FamilyTable();
    const FMFontFamily family = style->instance.fontFamily;
    if (family >= 1 && size_t(family) <= table.size())
        font.setFamily(table[size_t(family) - 1]);
    if (style->size > 0)
        font.setPointSize(style->size);
    font.setBold((style->instance.fontStyle & kFontStyleBold) != 0);
    font.setItalic((style->instance.fontStyle & kFontStyleItalic) != 0);
    panel.presetting = true;
    dialog->setCurrentFont(font);
    panel.presetting = false;
    return noErr;
}

QFontDialog* FPGetFontPanelDialog()
{
    return ThePanel().dialog;
}
