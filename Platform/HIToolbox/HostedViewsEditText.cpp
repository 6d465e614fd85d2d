// The Unicode edit text field and the search field: a QLineEdit hosted in
// the view, with the control data of both kinds and the search field's
// attributes, descriptive text and menu.
#include "HostedViews.h"

#include "HIThemeQt.h"
#include "HostedViewsInternal.h"
#include "Menus.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QStyle>

using namespace hostedviews;
namespace {

// ---- the Unicode edit text field and the search field ----

class HostedLineEdit final : public QLineEdit {
public:
    // Tab belongs to the view tree's focus order, never to Qt's.
    bool focusNextPrevChild(bool) override { return false; }
};

struct EditTextHost final : HostedView {
    QLineEdit* Edit() const { return qobject_cast<QLineEdit*>(widget.data()); }
    ControlFontStyleRec style = {};
    bool password = false;
    OptionBits attributes = 0;
    MenuRef searchMenu = nullptr;  // held
    QAction* searchIcon = nullptr;

    ~EditTextHost() override { SetSearchMenu(nullptr); }
    void SetSearchMenu(MenuRef menu)
    {
        if (menu)
            RetainMenu(menu);
        if (searchMenu)
            ReleaseMenu(searchMenu);
        searchMenu = menu;
    }
};

EditTextHost* EditTextOf(HIViewRef view)
{
    HostedView* hosted = HostedViewOf(view);
    auto* edit = dynamic_cast<EditTextHost*>(hosted);
    return edit && edit->Edit() ? edit : nullptr;
}

void ConnectLineEdit(HIViewRef view, QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [view, edit] {
        if (HostedView* hosted = HostOfWidget(view, edit); hosted && !hosted->programmatic)
            HostedViewSendTextEvent(view, kEventTextDidChange);
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [view, edit] {
        if (HostOfWidget(view, edit))
            HostedViewSendTextEvent(view, kEventTextAccepted);
    });
}

// A QuickDraw font number (kControlUseFontMask) has no family here: the
// theme font stays.
void ApplyFontStyle(EditTextHost& hosted, const ControlFontStyleRec& style)
{
    QLineEdit* edit = hosted.Edit();
    hosted.style = style;
    QFont font = HIThemeGetQFont(style.flags & kControlUseThemeFontIDMask ? ThemeFontID(style.font)
                                                                          : ThemeFontID(kThemeSystemFont));
    if ((style.flags & kControlUseSizeMask) && style.size > 0)
        font.setPointSize(style.size);
    if (style.flags & kControlUseFaceMask) {
        font.setBold(style.style & bold);
        font.setItalic(style.style & italic);
        font.setUnderline(style.style & underline);
    }
    edit->setFont(font);
    QPalette palette = HIThemeGetPalette(true);
    if (style.flags & kControlUseForeColorMask)
        palette.setColor(QPalette::Text, ColorOf(style.foreColor));
    if (style.flags & kControlUseBackColorMask)
        palette.setColor(QPalette::Base, ColorOf(style.backColor));
    edit->setPalette(palette);
    Qt::Alignment alignment = Qt::AlignLeft;
    if ((style.flags & kControlUseJustMask) && style.just == teCenter)
        alignment = Qt::AlignHCenter;
    else if ((style.flags & kControlUseJustMask) && style.just == teFlushRight)
        alignment = Qt::AlignRight;
    edit->setAlignment(alignment | Qt::AlignVCenter);
}

}  // namespace

namespace hostedviews {

HostedView* MakeEditText(HIViewRef view)
{
    auto* hosted = new EditTextHost;
    auto* edit = new HostedLineEdit;
    WearTheme(edit, kThemeSystemFont);
    edit->setFocusPolicy(Qt::ClickFocus);
    ConnectLineEdit(view, edit);
    hosted->widget = edit;
    return hosted;
}

}  // namespace hostedviews

namespace {

void ApplySearchAttributes(EditTextHost& hosted)
{
    QLineEdit* edit = hosted.Edit();
    const bool cancel = hosted.attributes & kHISearchFieldAttributesCancel;
    if (edit->isClearButtonEnabled() != cancel) {
        edit->setClearButtonEnabled(cancel);
        if (cancel) {
            HIViewRef view = hosted.view;
            // The view hears of the button first, then Qt empties the
            // field (the user's edit: did-change).
            if (auto* clear = edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
                QObject::connect(clear, &QAction::triggered, edit, [view, edit] {
                    if (HostOfWidget(view, edit)) {
                        EventRef event = nullptr;
                        CreateEvent(nullptr, kEventClassSearchField, kEventSearchFieldCancelClicked, 0, 0, &event);
                        SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof view, &view);
                        SendEventToEventTarget(event, GetControlEventTarget(view));
                        ReleaseEvent(event);
                    }
                });
        }
    }
    const bool icon = hosted.attributes & kHISearchFieldAttributesSearchIcon;
    if (icon && !hosted.searchIcon) {
        const QIcon glass = QIcon::fromTheme(QStringLiteral("edit-find"),
                                             edit->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        hosted.searchIcon = edit->addAction(glass, QLineEdit::LeadingPosition);
    } else if (!icon && hosted.searchIcon) {
        edit->removeAction(hosted.searchIcon);
        delete hosted.searchIcon;
        hosted.searchIcon = nullptr;
    }
}

}  // namespace

namespace hostedviews {

HostedView* MakeSearchField(HIViewRef view)
{
    return MakeEditText(view);
}

OSStatus SetEditTextData(HIViewRef view, ControlPartCode, ResType tag, Size size, const void* data)
{
    EditTextHost* hosted = EditTextOf(view);
    if (!hosted)
        return errUnknownControl;
    QLineEdit* edit = hosted->Edit();
    switch (tag) {
    case kControlEditTextPasswordCFStringTag:
        if (!hosted->password)
            return errDataNotSupported;
        [[fallthrough]];
    case kControlEditTextCFStringTag: {
        if (size != Size(sizeof(CFStringRef)))
            return errDataSizeMismatch;
        if (!IsString(data))
            return paramErr;
        HostedViewChange change(*hosted);
        edit->setText(ToQString(*static_cast<const CFStringRef*>(data)));
        return noErr;
    }
    case kControlEditTextSelectionTag: {
        if (size != Size(sizeof(ControlEditTextSelectionRec)) || !data)
            return errDataSizeMismatch;
        const auto& selection = *static_cast<const ControlEditTextSelectionRec*>(data);
        const int length = int(edit->text().size());
        const int start = std::clamp<int>(selection.selStart, 0, length);
        const int end = std::clamp<int>(selection.selEnd, 0, length);
        if (start == end)
            edit->setCursorPosition(start);
        else
            edit->setSelection(std::min(start, end), std::abs(end - start));
        return noErr;
    }
    case kControlEditTextLockedTag:
        if (size != Size(sizeof(Boolean)) || !data)
            return errDataSizeMismatch;
        edit->setReadOnly(*static_cast<const Boolean*>(data));
        return noErr;
    case kControlFontStyleTag:
        if (size != Size(sizeof(ControlFontStyleRec)) || !data)
            return errDataSizeMismatch;
        ApplyFontStyle(*hosted, *static_cast<const ControlFontStyleRec*>(data));
        return noErr;
    default:
        return errDataNotSupported;
    }
}

OSStatus GetEditTextData(HIViewRef view, ControlPartCode, ResType tag, Size bufferSize, void* buffer, Size* actualSize)
{
    EditTextHost* hosted = EditTextOf(view);
    if (!hosted)
        return errUnknownControl;
    QLineEdit* edit = hosted->Edit();
    switch (tag) {
    case kControlEditTextPasswordCFStringTag:
        if (!hosted->password)
            return errDataNotSupported;
        [[fallthrough]];
    case kControlEditTextCFStringTag: {
        if (buffer && bufferSize < Size(sizeof(CFStringRef)))
            return errDataSizeMismatch;
        CFStringRef text = buffer ? ToCFString(edit->text()) : nullptr;
        return HostedViewAnswerData(&text, sizeof text, bufferSize, buffer, actualSize);
    }
    case kControlEditTextSelectionTag: {
        ControlEditTextSelectionRec selection;
        if (edit->hasSelectedText()) {
            selection.selStart = SInt16(std::min(edit->selectionStart(), 32767));
            selection.selEnd = SInt16(std::min(edit->selectionStart() + edit->selectionLength(), 32767));
        } else {
            selection.selStart = selection.selEnd = SInt16(std::min(edit->cursorPosition(), 32767));
        }
        return HostedViewAnswerData(&selection, sizeof selection, bufferSize, buffer, actualSize);
    }
    case kControlEditTextLockedTag: {
        const Boolean locked = edit->isReadOnly();
        return HostedViewAnswerData(&locked, sizeof locked, bufferSize, buffer, actualSize);
    }
    case kControlFontStyleTag:
        return HostedViewAnswerData(&hosted->style, sizeof hosted->style, bufferSize, buffer, actualSize);
    default:
        return errDataNotSupported;
    }
}

}  // namespace hostedviews

// ---- the edit text field ----

OSStatus CreateEditUnicodeTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* outControl)
{
    if (!boundsRect || !outControl || (text && !IsString(&text)))
        return paramErr;
    HIViewRef view = nullptr;
    const OSStatus status = HostedViewCreate(kControlKindEditUnicodeText, window, ToHIRect(*boundsRect), &view);
    if (status != noErr)
        return status;
    EditTextHost* hosted = EditTextOf(view);
    hosted->password = isPassword;
    hosted->Edit()->setEchoMode(isPassword ? QLineEdit::Password : QLineEdit::Normal);
    if (style)
        ApplyFontStyle(*hosted, *style);
    if (text) {
        HostedViewChange change(*hosted);
        hosted->Edit()->setText(ToQString(text));
    }
    *outControl = view;
    return noErr;
}

// ---- the search field ----

OSStatus HISearchFieldCreate(const HIRect* inBounds, OptionBits inAttributes, MenuRef inSearchMenu,
                             CFStringRef inDescriptiveText, HIViewRef* outView)
{
    if (!inBounds || !outView || (inDescriptiveText && !IsString(&inDescriptiveText)))
        return paramErr;
    HIViewRef view = nullptr;
    const OSStatus status = HostedViewCreate(kControlKindHISearchField, nullptr, *inBounds, &view);
    if (status != noErr)
        return status;
    EditTextHost* hosted = EditTextOf(view);
    hosted->attributes = inAttributes;
    hosted->SetSearchMenu(inSearchMenu);
    ApplySearchAttributes(*hosted);
    if (inDescriptiveText)
        hosted->Edit()->setPlaceholderText(ToQString(inDescriptiveText));
    *outView = view;
    return noErr;
}

namespace {

EditTextHost* SearchFieldOf(HIViewRef view)
{
    auto* hosted = dynamic_cast<EditTextHost*>(HostedViewOf(view, kControlKindHISearchField));
    return hosted && hosted->Edit() ? hosted : nullptr;
}

}  // namespace

OSStatus HISearchFieldGetAttributes(HIViewRef inSearchField, OptionBits* outAttributes)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted || !outAttributes)
        return paramErr;
    *outAttributes = hosted->attributes;
    return noErr;
}

OSStatus HISearchFieldChangeAttributes(HIViewRef inSearchField, OptionBits inAttributesToSet,
                                       OptionBits inAttributesToClear)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted)
        return paramErr;
    hosted->attributes = (hosted->attributes | inAttributesToSet) & ~inAttributesToClear;
    ApplySearchAttributes(*hosted);
    return noErr;
}

OSStatus HISearchFieldSetDescriptiveText(HIViewRef inSearchField, CFStringRef inDescription)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted || (inDescription && !IsString(&inDescription)))
        return paramErr;
    hosted->Edit()->setPlaceholderText(inDescription ? ToQString(inDescription) : QString());
    return noErr;
}

OSStatus HISearchFieldCopyDescriptiveText(HIViewRef inSearchField, CFStringRef* outDescription)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted || !outDescription)
        return paramErr;
    *outDescription = ToCFString(hosted->Edit()->placeholderText());
    return noErr;
}

OSStatus HISearchFieldSetSearchMenu(HIViewRef inSearchField, MenuRef inSearchMenu)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted)
        return paramErr;
    hosted->SetSearchMenu(inSearchMenu);
    return noErr;
}

OSStatus HISearchFieldGetSearchMenu(HIViewRef inSearchField, MenuRef* outSearchMenu)
{
    EditTextHost* hosted = SearchFieldOf(inSearchField);
    if (!hosted || !outSearchMenu)
        return paramErr;
    *outSearchMenu = hosted->searchMenu;
    return noErr;
}
