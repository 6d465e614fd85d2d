// The thin vertical scroller of a note card's text, and of the reader (and
// lying down, of the reader's card list): no
// arrows and no track, only its knob, a rounded bar in a gradient of the
// card's colour darkened, with a white inner highlight, drawn at the
// scroller's opacity. It takes the place of a scrolling text view's own
// scroll bar (ApplyCardScroller); the text view owns it from then on.
#pragma once

#include <Units/Utilities/CGUtilities.h>

#include <QScrollBar>

class QAbstractScrollArea;

namespace brindlet {

class TCardScroller : public QScrollBar {
public:
    enum ControlSize { kRegularControlSize = 0, kSmallControlSize = 1 };

    // A new scroller with an empty frame, white at opacity 1; the caller
    // (or the view it goes to) owns it.
    static TCardScroller* scroller();
    // The same lying down, for a list that scrolls sideways.
    static TCardScroller* horizontalScroller();

    void setColor(const ATSURGBAlphaColor& color);
    const ATSURGBAlphaColor& color() const { return color_; }
    void setOpacity(Float32 opacity);
    Float32 opacity() const { return opacity_; }
    void setControlSize(ControlSize size);
    ControlSize controlSize() const { return size_; }

    // Where the knob is (widget coordinates); empty while there is nothing
    // to scroll.
    QRect knobRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit TCardScroller(Qt::Orientation orientation);
    // No arrows, no track; as thick as the control size says.
    void ApplyStyle();

    ATSURGBAlphaColor color_ = {1, 1, 1, 1};
    Float32 opacity_ = 1;
    ControlSize size_ = kRegularControlSize;
};

// Puts a card scroller of `color` at `opacity` in place of the area's
// vertical scroll bar, shown only when there is something to scroll;
// answers it. Nil for a nil area.
TCardScroller* ApplyCardScroller(QAbstractScrollArea* area, const ATSURGBAlphaColor& color, Float32 opacity);

// Installs the note cards' scroller hook.
void InitializeCardScrollerUnit();

}  // namespace brindlet
