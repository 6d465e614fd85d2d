// The desktop program's custom-drawn controls for the dark floating panes,
// named by class in nibs (the view's ('view', 'clas') property):
//
//   TGroupBox     a rounded box, a white rim at half opacity over a faint
//                 white fill (any kind of view; 'grpb' or 'upan')
//   TCheckBox     a check box ('cbox') drawn with the panes' radio-button
//                 image when off and the check image when on, then its title
//   TBlackButton  a push button ('push') in the black button images, the
//                 pressed ones while it is held, then its title
//   TPopupButton  a pop-up button ('popb') in the pop-up images (the ends at
//                 their own widths, the centre stretched), the pressed ones
//                 while its menu is up, then the chosen item's image and text
//
// A disabled control (and a button of an inactive window) is drawn at
// alpha 0.4. The artwork comes from the main bundle's resources, loaded
// when a control first draws: "Images/BlackButton", "Images/PopupButton",
// and "Images/radio_button.png" and "Images/check.png". Titles are white
// on a dark shadow line, in the small system font.
#pragma once

#include <ApplicationFramework/Classes/TControlKindsUnit.h>

inline constexpr CGFloat kCustomControlDisabledAlpha = 0.4f;

class TGroupBox : public TControl {
    BRINDLET_CLASS(TGroupBox, TControl)

public:
    void DrawControl(CGContextRef context, CGRect bounds, OSStatus& result) override;

protected:
    TGroupBox() = default;
};

class TCheckBox : public TCheckBoxControl {
    BRINDLET_CLASS(TCheckBox, TCheckBoxControl)

public:
    void DrawControl(CGContextRef context, CGRect bounds, OSStatus& result) override;
    void ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info) override;

protected:
    TCheckBox() = default;
};

class TBlackButton : public TControl {
    BRINDLET_CLASS(TBlackButton, TControl)

public:
    void DrawControl(CGContextRef context, CGRect bounds, OSStatus& result) override;
    void ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info) override;

protected:
    TBlackButton() = default;
};

class TPopupButton : public TMenuControl {
    BRINDLET_CLASS(TPopupButton, TMenuControl)

public:
    void DrawControl(CGContextRef context, CGRect bounds, OSStatus& result) override;
    void ChangeTextInfo(CGFloat (&shadow)[4], CGFloat (&text)[4], HIThemeTextInfo& info) override;

protected:
    TPopupButton() = default;
};

// Registers the four classes, so that nibs can name them. Once.
void InitializeTCustomControlsUnit();
