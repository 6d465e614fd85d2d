// The colour picker: one non-modal panel with alpha, telling its changes
// while it is shown and only then, and a focused card taking the colour
// chosen in it.
#include "PaneTestSupport.h"

#include <Sources/Interface/UColorPicker.h>

#include <QColorDialog>

using brindlet::TColorPicker;

namespace {

class TChangeCounter : public TResponder {
    BRINDLET_CLASS(TChangeCounter, TResponder)

public:
    static TChangeCounter* Create()
    {
        TChangeCounter* counter = CreateInstance<TChangeCounter>();
        counter->ObserveNotification("TColorPicker.ColorChanged", BRINDLET_METHOD(TChangeCounter, Count));
        return counter;
    }
    void Count(TDictionary* details)
    {
        ++count;
        withDetails = withDetails || (details != nullptr && details->Count() > 1);
    }
    int count = 0;
    bool withDetails = false;

protected:
    TChangeCounter() = default;
};

BRINDLET_DEFINE_CLASS(TChangeCounter, TResponder)

class ColorPickerTest : public PaneFixture {
protected:
    void TearDown() override
    {
        if (QColorDialog* panel = TColorPicker::SharedPanel())
            panel->hide();
        PaneFixture::TearDown();
    }
};

TEST_F(ColorPickerTest, ThePanelTellsItsChangesWhileItIsShownAndOnlyThen)
{
    const auto changes = TObjectRef<TChangeCounter>::Adopt(TChangeCounter::Create());
    TColorPicker::ShowPanel(CGRGBColorMake(0.2f, 0.4f, 0.6f, 0.5f));
    QColorDialog* panel = TColorPicker::SharedPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(changes->count, 0) << "the colour it opens with is no change";
    ATSURGBAlphaColor color{};
    ASSERT_TRUE(TColorPicker::GetColor(color));
    EXPECT_NEAR(color.blue, 0.6f, 0.01f);
    EXPECT_NEAR(color.alpha, 0.5f, 0.01f);

    panel->setCurrentColor(QColor::fromRgbF(1, 0, 0, 1));
    const int told = changes->count;
    EXPECT_GE(told, 1);
    EXPECT_FALSE(changes->withDetails);
    panel->hide();
    TColorPicker::ChooseColor();
    panel->setCurrentColor(QColor::fromRgbF(0, 1, 0, 1));
    EXPECT_EQ(changes->count, told) << "nothing while the panel is hidden";
}

TEST_F(ColorPickerTest, TheFocusedCardTakesTheColourChosenAndKeepsItsAlpha)
{
    brindlet::TBrindlet* card = LoadCard(Row("TTask", "Buy milk"));
    ASSERT_NE(card, nullptr);
    card->GiveFocus();
    const Float32 alpha = card->GetColor().alpha;
    card->ChooseColor();
    QColorDialog* panel = TColorPicker::SharedPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    panel->setCurrentColor(QColor::fromRgbF(0.9, 0.1, 0.2, 0.3));
    EXPECT_NEAR(card->GetColor().red, 0.9f, 0.01f);
    EXPECT_NEAR(card->GetColor().blue, 0.2f, 0.01f);
    EXPECT_FLOAT_EQ(card->GetColor().alpha, alpha);
}

}  // namespace
