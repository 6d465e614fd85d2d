// The colour picker through which a card takes its colour: one shared,
// non-modal colour panel (a QColorDialog with alpha, no buttons: every
// choice applies at once). While it is shown, each change of its colour
// posts "TColorPicker.ColorChanged" without details; the focused card
// reads the colour (GetColor) and takes it.
#pragma once

#include <Units/Classes/TObjectUnit.h>
#include <Units/Utilities/CGUtilities.h>

class QColorDialog;

namespace brindlet {

class TColorPicker : public TObject {
    BRINDLET_CLASS(TColorPicker, TObject)

public:
    // Shows the panel with `color` (set before the panel tells of changes)
    // and brings it to the front.
    static void ShowPanel(const ATSURGBAlphaColor& color);
    // The panel's colour; false (colour untouched) before the panel was
    // ever shown.
    static bool GetColor(ATSURGBAlphaColor& color);
    // The panel's change: posted while the panel is shown, not otherwise.
    static void ChooseColor();
    // Nil until first shown; kept for the life of the program.
    static QColorDialog* SharedPanel();

protected:
    TColorPicker() = default;
};

// Installs the cards' colour hooks (the panel, its colour).
void InitializeUColorPickerUnit();

}  // namespace brindlet
