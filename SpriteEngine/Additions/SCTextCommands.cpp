// The text commands of the menu bar while a session is active: each family
// of commands answers whether a command is one of its own and acts on the
// session's text view.
#include "SCTextField.h"

#include <Units/Utilities/CarbonUtilities.h>

#include <HIToolbox/Menus.h>

#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QTextCursor>

#include <algorithm>
#include <array>

namespace {

// The commands of the Edit menu that work on the text being edited.
constexpr std::array<UInt32, 14> kTextCommands = {
    FourCC("aspc"), FourCC("cksp"), FourCC("clea"), FourCC("copy"), FourCC("cspa"), FourCC("cut "), FourCC("mfnd"),
    FourCC("pams"), FourCC("past"), FourCC("redo"), FourCC("sall"), FourCC("shsp"), FourCC("spel"), FourCC("undo")};

bool IsTextCommand(UInt32 command)
{
    return std::find(kTextCommands.begin(), kTextCommands.end(), command) != kTextCommands.end();
}

void EnableItem(MenuRef menu, MenuItemIndex item, bool enabled)
{
    if (enabled)
        EnableMenuItem(menu, item);
    else
        DisableMenuItem(menu, item);
}

void SetAlignment(QTextEdit* view, Qt::Alignment alignment)
{
    view->setAlignment(alignment);
}

void ShiftBaseline(TCanvasTextView* view, qreal percent)
{
    QTextCharFormat change;
    const qreal now = view->firstSelectedFormat().baselineOffset();
    change.setBaselineOffset(now + percent);
    view->mergeSelectionFormat(change);
}

void SetVerticalAlignment(TCanvasTextView* view, QTextCharFormat::VerticalAlignment alignment)
{
    QTextCharFormat change;
    change.setVerticalAlignment(alignment);
    view->mergeSelectionFormat(change);
}

void SetKerning(TCanvasTextView* view, bool kerning, qreal spacing)
{
    QTextCharFormat change;
    change.setFontKerning(kerning);
    change.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    change.setFontLetterSpacing(spacing);
    view->mergeSelectionFormat(change);
}

void ChangeLetterSpacing(TCanvasTextView* view, qreal delta)
{
    const QTextCharFormat first = view->firstSelectedFormat();
    const qreal now = first.fontLetterSpacingType() == QFont::AbsoluteSpacing ? first.fontLetterSpacing() : 0;
    SetKerning(view, true, now + delta);
}

void SetLigatures(TCanvasTextView* view, bool on)
{
    QTextCharFormat change;
    QFont font = view->firstSelectedFormat().font();
    // Qt shapes with the font's ligatures unless letter spacing is set;
    // "none" keeps the characters apart with a spacing of 0 that turns
    // shaping of ligatures off.
    change.setFontStyleStrategy(on ? QFont::PreferDefault : QFont::PreferNoShaping);
    (void)font;
    view->mergeSelectionFormat(change);
}

// The spelling switches, the next misspelt word and the guess panel.
bool SpellingCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("aspc") || is("cspa")) {
        ToggleMenuCommand(command.menu.menuRef, command.commandID);
        const bool on = IsMenuCommandChecked(command.commandID);
        if (is("aspc"))
            view->setContinuousSpellCheckingEnabled(on);
        else
            view->setAutomaticSpellingCorrectionEnabled(on);
    } else if (is("cksp")) {
        view->checkSpelling();
    } else if (is("shsp")) {
        view->showGuessPanel();
    } else {
        return false;
    }
    return true;
}

// The baseline: raised, lowered, superscript, subscript or plain.
bool BaselineCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("blwr") || is("brse")) {
        ShiftBaseline(view, is("brse") ? 10 : -10);
    } else if (is("bsub")) {
        SetVerticalAlignment(view, QTextCharFormat::AlignSubScript);
    } else if (is("bsup")) {
        SetVerticalAlignment(view, QTextCharFormat::AlignSuperScript);
    } else if (is("busd")) {
        SetVerticalAlignment(view, QTextCharFormat::AlignNormal);
    } else {
        return false;
    }
    return true;
}

// The paragraph's alignment.
bool AlignmentCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("fall")) {
        SetAlignment(view, Qt::AlignLeft);
    } else if (is("fcnt")) {
        SetAlignment(view, Qt::AlignHCenter);
    } else if (is("fjst")) {
        SetAlignment(view, Qt::AlignJustify);
    } else if (is("falr")) {
        SetAlignment(view, Qt::AlignRight);
    } else {
        return false;
    }
    return true;
}

// The font of the selection: traits, underline, size, copied and pasted.
bool FontCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("fbld")) {
        view->toggleFontTrait(kFontTraitBold);
    } else if (is("fitl")) {
        view->toggleFontTrait(kFontTraitItalic);
    } else if (is("fund")) {
        QTextCharFormat change;
        change.setFontUnderline(!view->firstSelectedFormat().fontUnderline());
        view->mergeSelectionFormat(change);
    } else if (is("fbig") || is("fsml")) {
        view->adjustFontSize(is("fbig") ? 1 : -1);
    } else if (is("fcst")) {
        view->copiedFont = view->firstSelectedFormat();
    } else if (is("fpst")) {
        if (view->copiedFont.isValid()) {
            QTextCharFormat change;
            change.setFont(view->copiedFont.font(), QTextCharFormat::FontPropertiesAll);
            view->mergeSelectionFormat(change);
        }
    } else {
        return false;
    }
    return true;
}

// The colour and font panels, which follow the text view while it lives.
bool PanelCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("fscl")) {
        // The colour panel follows the text view while it lives.
        auto* panel = new QColorDialog(view->firstSelectedFormat().foreground().color(), view);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setOption(QColorDialog::NoButtons);
        QObject::connect(panel, &QColorDialog::currentColorChanged, view, [view](const QColor& color) {
            QTextCharFormat change;
            change.setForeground(color);
            view->mergeSelectionFormat(change);
        });
        panel->show();
    } else if (is("fsnt") && view->usesFontPanel()) {
        auto* panel = new QFontDialog(view->firstSelectedFormat().font(), view);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setOption(QFontDialog::NoButtons);
        QObject::connect(panel, &QFontDialog::currentFontChanged, view, [view](const QFont& font) {
            QTextCharFormat change;
            change.setFont(font, QTextCharFormat::FontPropertiesAll);
            view->mergeSelectionFormat(change);
        });
        panel->show();
    } else {
        return false;
    }
    return true;
}

// The panels that insert links, lists and tables.
bool InsertCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("insk")) {
        view->orderFrontLinkPanel();
    } else if (is("insl")) {
        view->orderFrontListPanel();
    } else if (is("inst")) {
        view->orderFrontTablePanel();
    } else {
        return false;
    }
    return true;
}

// Letter spacing, kerning and ligatures.
bool TypographyCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (is("klsn") || is("ktgn")) {
        ChangeLetterSpacing(view, is("klsn") ? 1 : -1);
    } else if (is("kusd")) {
        SetKerning(view, true, 0);
    } else if (is("kusn")) {
        SetKerning(view, false, 0);
    } else if (is("lusa") || is("lusd")) {
        SetLigatures(view, true);
    } else if (is("lusn")) {
        SetLigatures(view, false);
    } else {
        return false;
    }
    return true;
}

// The clipboard's commands, undo and redo, and the find commands. The
// menu's key equivalents arrive here, not as keys in the view.
bool EditingCommand(TCanvasTextView* view, const HICommand& command)
{
    auto is = [&command](const char(&code)[5]) { return command.commandID == FourCC(code); };
    if (view->clipboardCommand(command.commandID)) {
        // Cut, copy, paste, clear or select all.
    } else if (is("pams")) {
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr && !view->isReadOnly())
            view->textCursor().insertText(clipboard->text());
    } else if (is("undo")) {
        if (view->document()->isUndoAvailable())
            view->undo();
    } else if (is("redo")) {
        if (view->document()->isRedoAvailable())
            view->redo();
    } else if (view->findCommand(command.commandID)) {
        // The find bar's, when the view has one; taken all the same.
    } else {
        return false;
    }
    return true;
}

}  // namespace

void TEditSession::UpdateCommandStatus(const HICommand& command)
{
    MenuRef menu = command.menu.menuRef;
    if (menu == nullptr || command.menu.menuItemIndex == 0)
        return;
    const MenuID id = GetMenuID(menu);
    const bool editing = IsEditing();
    if (id == kEditSessionMenuID)
        EnableItem(menu, command.menu.menuItemIndex, editing);
    else if (id == kEditMenuID)
        EnableItem(menu, command.menu.menuItemIndex, IsTextCommand(command.commandID) ? editing : !editing);
}

void TEditSession::ProcessCommand(const HICommand& command, OSStatus& result)
{
    TCanvasTextView* view = SharedTextView();
    if (view == nullptr)
        return;
    // Each family answers whether the command is one of its own.
    if (SpellingCommand(view, command) || BaselineCommand(view, command) || AlignmentCommand(view, command) ||
        FontCommand(view, command) || PanelCommand(view, command) || InsertCommand(view, command) ||
        TypographyCommand(view, command) || EditingCommand(view, command))
        result = noErr;
}

void TEditSession::RestorePreferences()
{
    TCanvasTextView* view = SharedTextView();
    if (view == nullptr)
        return;
    MenuRef menu = nullptr;
    MenuItemIndex index = 0;
    if (GetIndMenuItemWithCommandID(nullptr, FourCC("cspa"), 1, &menu, &index) == noErr && menu != nullptr)
        view->setAutomaticSpellingCorrectionEnabled(IsMenuItemChecked(menu, index));
    if (GetIndMenuItemWithCommandID(nullptr, FourCC("aspc"), 1, &menu, &index) == noErr && menu != nullptr)
        view->setContinuousSpellCheckingEnabled(IsMenuItemChecked(menu, index));
}
