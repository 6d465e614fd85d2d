// The desktop program's own look for small panes over the screen canvas.
//
// A floating pane is a canvas pane (SCPane.h) drawn in the dark, translucent
// pane frame with a shadow, over a blurred copy of what lies under it, with
// an optional arrow that points at a target rectangle of the canvas beside
// which the pane stands. What lies under a pane is the program's own
// canvas, so the copy is the canvas drawn into a bitmap of that rectangle
// (never a grab of other programs' windows), blurred with a Gaussian of
// radius 1.5; it is made at the first draw and again after the program was
// activated or deactivated, the screen changed, or the pane was resized.
//
// A contextual pane is a floating pane of which one is open at a time; it
// closes when the user clicks the canvas outside it. The task editors are
// contextual panes, the alerts plain floating panes.
//
// The unit also draws the label background behind the date and priority
// labels of rows and cards.
#pragma once

#include <Sources/Cards/Globals.h>

#include <SpriteEngine/Additions/SCPane.h>
#include <Units/HIToolbox/HICommonThemes.h>

class CIImage;

namespace brindlet {

// Posted when the screens changed: every floating pane makes its blurred
// background again.
inline constexpr const char* kFloatingPaneScreenChangedNotification = "TFloatingWindowPane.ScreenChanged";

// Where a pane's arrow is: on its left side (the pane stands to the right of
// its target), its right side, or the up and down arrows; any other value
// draws none.
enum : UInt32 {
    kPaneArrowNone = 0,
    kPaneArrowLeft = 1,
    kPaneArrowRight = 2,
    kPaneArrowUp = 3,
    kPaneArrowDown = 4,
};

// The pane's frame is its content grown by this on every side, and it stands
// this far from its target.
inline constexpr CGFloat kFloatingPaneMargin = 10;
// A pane is kept this far inside the screen's positioning bounds.
inline constexpr CGFloat kFloatingPaneScreenInset = 8;
// The radius of the blur of what lies under a pane.
inline constexpr double kFloatingPaneBlurRadius = 1.5;

class TFloatingWindowPane : public TCanvasPane {
    BRINDLET_CLASS(TFloatingWindowPane, TCanvasPane)

public:
    // The nib's pane `name` over the canvas, centred on it.
    static TFloatingWindowPane* Create(const ShortString63& name, IBNibRef nib, TSpriteCanvas* canvas)
    {
        return Make<TFloatingWindowPane>(name, nib, CGPointZero, canvas);
    }

    void Initialize() override;
    void Deallocate() override;
    void DrawBackground(CGRect rect, CGContextRef context, OSStatus& result) override;

    void SetHasArrows(bool flag) { hasArrows_ = flag; }
    bool HasArrows() const { return hasArrows_; }
    // In canvas coordinates.
    void SetTargetFrame(CGRect rect) { targetFrame_ = rect; }
    CGRect GetTargetFrame() const { return targetFrame_; }
    // The size of the pane's content (its frame is 10 larger on every side).
    void SetViewSize(CGSize size) { viewSize_ = size; }
    CGSize GetViewSize() const { return viewSize_; }
    void SetArrowEdge(UInt32 edge) { arrowEdge_ = edge; }
    UInt32 GetArrowEdge() const { return arrowEdge_; }
    // Takes the content size, stands beside the target again and makes the
    // blurred background anew.
    void SetSize(CGSize size) override;
    // Places the pane beside its target, inside the screen's positioning
    // bounds inset by 8: to its right with the arrow on the pane's left,
    // or, when that passes the right edge, to its left with the arrow on
    // the pane's right.
    virtual void AlignWithTarget();
    // Forgets the blurred background and draws the pane again.
    virtual void InvalidateScreenBackground();
    // Whether the blurred background is drawn at all (on by default).
    void SetBlurBackground(bool flag) { blurBackground_ = flag; }
    bool GetBlurBackground() const { return blurBackground_; }
    // Nil until the next draw after an invalidation.
    CIImage* GetBackgroundImage() const { return backgroundImage_; }
    // The microseconds the last background took to capture and blur.
    UInt32 GetLastBackgroundTime() const { return lastBackgroundTime_; }
    // The arrow's rectangle in the drawing rectangle `rect` (pane
    // coordinates); empty when no arrow is drawn.
    CGRect GetArrowRect(CGRect rect);

    // Tells every floating pane that the screens changed.
    static void PostScreenChanged();

protected:
    TFloatingWindowPane() = default;

    // A new image (the caller releases it) of the canvas under `rect`
    // (canvas coordinates), upright; nil when it cannot be made.
    virtual CGImageRef CopyCanvasCapture(CGRect rect);
    void HandleBackgroundInvalidated(TDictionary* details);

private:
    void BuildBackground(CGRect rect);
    // A rectangle of the pane (its own coordinates) in global coordinates.
    CGRect PaneToGlobal(CGRect rect);
    // Where no compositing manager blends the window with what lies
    // beneath, the desktop's picture under the pane and its frame
    // (DesktopRect); nil otherwise.
    void TakeDesktopPicture();
    // The pane's bounds with the frame drawn above them, in its own
    // coordinates: where the desktop's picture is taken.
    CGRect DesktopRect();
    void ForgetDesktopPicture();

    CIImage* backgroundImage_ = nullptr;  // retained
    // Where the background was captured (canvas coordinates).
    CGRect backgroundArea_ = CGRectNull;
    CGImageRef desktop_ = nullptr;
    bool blurBackground_ = true;
    UInt32 arrowEdge_ = kPaneArrowNone;
    bool hasArrows_ = false;
    CGRect targetFrame_ = CGRectZero;
    CGSize viewSize_ = CGSizeZero;
    UInt32 lastBackgroundTime_ = 0;
};

class TContextualWindowPane : public TFloatingWindowPane {
    BRINDLET_CLASS(TContextualWindowPane, TFloatingWindowPane)

public:
    static TContextualWindowPane* Create(const ShortString63& name, IBNibRef nib, TSpriteCanvas* canvas)
    {
        return Make<TContextualWindowPane>(name, nib, CGPointZero, canvas);
    }

    // Closes the contextual pane that is open, then becomes it.
    void Initialize() override;
    void Deallocate() override;
    // A click on the canvas outside the pane (reason 1) closes it.
    void LostFocus(UInt32 reason) override;
    // The pane is no longer the open one from the moment it closes.
    void Close() override;

    // The open contextual pane (not retained), nil when none.
    static TContextualWindowPane* SharedWindow();
    static bool IsActive() { return SharedWindow() != nullptr; }
    static void CloseActive();

protected:
    TContextualWindowPane() = default;
};

// ---- the label background ----

// The height of the label image.
CGFloat LabelHeight();
// The three-part label image over `rect`, LabelHeight high.
void DrawLabelBackground(CGContextRef context, CGRect rect);

// ---- the unit ----

// The pane artwork, shared by the unit's panes.
struct PaneArtwork {
    HITheme9PartImage frame{};
    HITheme3PartImage label{};
    // Left, right, up, down.
    CGImageRef arrows[4] = {};
};
const PaneArtwork& GetPaneArtwork();

// Loads the artwork from the bundle's resources, registers the custom
// controls nibs name, and installs the cards' hooks of this unit (the label
// background, closing the contextual pane). Once; later calls do nothing.
void InitializeCustomInterfaceUnit();

}  // namespace brindlet
