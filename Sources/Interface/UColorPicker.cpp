#include "UColorPicker.h"

#include <Sources/Cards/Globals.h>

#include <Units/Classes/TResponderUnit.h>

#include <QColorDialog>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TColorPicker, TObject)

namespace {

// Made on first use and never deleted, so SharedPanel stays valid once set.
QColorDialog* gPanel = nullptr;
// Set while the program itself sets the panel's colour.
bool gSettingColor = false;

QColorDialog* Panel()
{
    if (gPanel != nullptr)
        return gPanel;
    gPanel = new QColorDialog;
    // Without buttons there is no OK step: each change of colour is reported as it happens.
    gPanel->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons);
    gPanel->setModal(false);
    gPanel->setWindowTitle(QObject::tr("Colors"));
    // Qt delivers this signal at once during setCurrentColor, so the flag set in ShowPanel keeps
    // the program's own setting from being posted as a user's choice.
    QObject::connect(gPanel, &QColorDialog::currentColorChanged, gPanel, [](const QColor&) {
        if (!gSettingColor)
            TColorPicker::ChooseColor();
    });
    return gPanel;
}

bool PickerColorProc(ATSURGBAlphaColor& color)
{
    return TColorPicker::GetColor(color);
}

void ColorPanelProc(const ATSURGBAlphaColor& color)
{
    TColorPicker::ShowPanel(color);
}

}  // namespace

void TColorPicker::ShowPanel(const ATSURGBAlphaColor& color)
{
    QColorDialog* panel = Panel();
    gSettingColor = true;
    panel->setCurrentColor(QColor::fromRgbF(color.red, color.green, color.blue, color.alpha));
    gSettingColor = false;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

bool TColorPicker::GetColor(ATSURGBAlphaColor& color)
{
    // Before the panel is ever made there is no colour to give, and `color` is left as it was.
    if (gPanel == nullptr)
        return false;
    const QColor current = gPanel->currentColor();
    // Qt's floating components, each 0 to 1, converted to the cards' colour record.
    color = CGRGBColorMake(Float32(current.redF()), Float32(current.greenF()), Float32(current.blueF()),
                           Float32(current.alphaF()));
    return true;
}

void TColorPicker::ChooseColor()
{
    // Changes while the panel is hidden post nothing.
    if (gPanel != nullptr && gPanel->isVisible())
        TResponder::PostNotification(kColorChangedNotification);
}

QColorDialog* TColorPicker::SharedPanel()
{
    return gPanel;
}

void InitializeUColorPickerUnit()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    RegisterClass(TColorPicker::StaticClass());
    // The cards reach the panel only through these hooks.
    CardServices::SetPickerColorProc(&PickerColorProc);
    CardServices::SetColorPanelProc(&ColorPanelProc);
}

}  // namespace brindlet
