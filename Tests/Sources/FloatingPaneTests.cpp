// Floating and contextual panes over the desktop's screen: where a pane
// stands beside its target, one contextual pane at a time, the blurred
// background made again after the program's activation changes, a click on
// the canvas closing a contextual pane, and the look of panes, of the
// custom-drawn controls and of the label background.
#include "PaneTestSupport.h"

#include <Sources/Interface/CardScroller.h>

#include <ApplicationFramework/Classes/TCustomControlsUnit.h>
#include <SpriteEngine/Additions/SCTextField.h>

#include <CoreImage/CIImage.h>

#include <QTextEdit>

#include <string>
#include <vector>

using brindlet::TContextualWindowPane;
using brindlet::TFloatingWindowPane;

namespace {

// Writes down when it shows and when it closes.
class TLoggedPane : public TContextualWindowPane {
    BRINDLET_CLASS(TLoggedPane, TContextualWindowPane)

public:
    static TLoggedPane* Create(const std::string& name, TSpriteCanvas* canvas)
    {
        TLoggedPane* pane = Make<TLoggedPane>("Window", brindlet::GetCardAlertNib(), CGPointZero, canvas);
        pane->name_ = name;
        log.push_back(name + " shown");
        return pane;
    }
    void Close() override
    {
        if (!closed_)
            log.push_back(name_ + " closed");
        closed_ = true;
        Inherited::Close();
    }
    static inline std::vector<std::string> log;

protected:
    TLoggedPane() = default;

private:
    std::string name_;
    bool closed_ = false;
};

BRINDLET_DEFINE_CLASS(TLoggedPane, TContextualWindowPane)

constexpr CGSize kViewSize = {320, 104};

class FloatingPaneTest : public PaneFixture {
protected:
    // Where panes may stand, in canvas coordinates.
    CGRect Area() const
    {
        return CGRectInset(screen->ConvertRectFromScreen(TSpriteCanvas::ScreenPositioningBounds()), 8, 8);
    }
    // A message pane with its arrow at `target`.
    TFloatingWindowPane* PaneAt(CGRect target)
    {
        TFloatingWindowPane* pane = TFloatingWindowPane::Create("Window", brindlet::GetCardAlertNib(), screen);
        if (auto* field = Outlet<TControl>(pane, "messageField"))
            field->SetText(CFSTR("Milk, bread and the parcel at the post office."));
        pane->SetViewSize(kViewSize);
        pane->SetTargetFrame(target);
        pane->SetHasArrows(true);
        pane->AlignWithTarget();
        return pane;
    }
    QImage ShownAround(TPane* pane, CGRect target)
    {
        return Shown(CGRectInset(CGRectUnion(FrameInWindow(pane), target), -8, -8));
    }
};

TEST_F(FloatingPaneTest, APaneStandsBesideItsTargetAndInsideTheScreen)
{
    const CGRect area = Area();
    const CGFloat width = kViewSize.width + 20, height = kViewSize.height + 20;
    struct Case {
        const char* name;
        CGRect target;
        CGRect frame;
        UInt32 edge;
    };
    const Case cases[] = {
        {"room on the right", CGRectMake(200, 200, 100, 20), CGRectMake(300, 148, width, height),
         brindlet::kPaneArrowLeft},
        {"near the right edge", CGRectMake(CGRectGetMaxX(area) - 150, 200, 100, 20),
         CGRectMake(CGRectGetMaxX(area) - 150 - width, 148, width, height), brindlet::kPaneArrowRight},
        {"near the top", CGRectMake(200, CGRectGetMinY(area) + 4, 100, 20),
         CGRectMake(300, CGRectGetMinY(area), width, height), brindlet::kPaneArrowLeft},
        {"near the bottom", CGRectMake(200, CGRectGetMaxY(area) - 12, 100, 20),
         CGRectMake(300, CGRectGetMaxY(area) - height, width, height), brindlet::kPaneArrowLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFloatingWindowPane* pane = PaneAt(c.target);
        EXPECT_TRUE(CGRectEqualToRect(pane->GetFrame(), c.frame))
            << pane->GetFrame().origin.x << ", " << pane->GetFrame().origin.y;
        EXPECT_EQ(pane->GetArrowEdge(), c.edge);
        EXPECT_TRUE(CGRectContainsRect(area, pane->GetFrame()));
        pane->Close();
    }
}

TEST_F(FloatingPaneTest, ThePaneLooksItsPartWithItsArrowOnEitherSideAndAtTheBottom)
{
    const CGRect area = Area();
    struct Case {
        const char* golden;
        CGPoint card;
    };
    const Case cases[] = {
        {"Panes/pane-arrow-left.png", {60, 120}},
        {"Panes/pane-arrow-right.png", {CGRectGetMaxX(area) - 250, 120}},
        {"Panes/pane-near-top.png", {60, CGRectGetMinY(area) - 30}},
        {"Panes/pane-near-bottom.png", {60, CGRectGetMaxY(area) - 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        // A card of errands, and one under where the pane will stand, to
        // show through it blurred.
        std::vector<brindlet::TBrindlet*> cards =
            LoadCards(Card("Errands", Row("TTask", "Post the parcel") + Row("TTask", "Buy milk")) +
                      Card("Shopping", Row("TTask", "Apples") + Row("TTask", "Flour") + Row("TTask", "Eggs")));
        ASSERT_EQ(cards.size(), 2u);
        brindlet::TBrindlet* card =
            cards[0]->GetTitle() != nullptr && CFStringCompare(cards[0]->GetTitle(), CFSTR("Errands"), 0) == 0
                ? cards[0]
                : cards[1];
        brindlet::TBrindlet* under = card == cards[0] ? cards[1] : cards[0];
        Place(card, c.card);
        const CGRect target = card->ConvertRectToCanvas(RowAt(card, 1)->GetSelectionFrame());
        const bool left = CGRectGetMaxX(target) + 360 > CGRectGetMaxX(area);
        Place(under, CGPointMake(left ? CGRectGetMinX(target) - 300 : CGRectGetMaxX(target) + 150,
                                 std::min(CGRectGetMidY(target) - 30, CGRectGetMaxY(area) - 120)));
        TFloatingWindowPane* pane = PaneAt(target);
        EXPECT_TRUE(MatchesGolden(ShownAround(pane, target), c.golden));
        pane->Close();
    }
}

TEST_F(FloatingPaneTest, ASecondContextualPaneClosesTheFirstBeforeItShows)
{
    TLoggedPane::log.clear();
    const auto first = TObjectRef<TLoggedPane>::Retain(TLoggedPane::Create("first", screen));
    EXPECT_EQ(TContextualWindowPane::SharedWindow(), first.get());
    TLoggedPane* second = TLoggedPane::Create("second", screen);
    EXPECT_EQ(TLoggedPane::log, (std::vector<std::string>{"first shown", "first closed", "second shown"}));
    EXPECT_EQ(TContextualWindowPane::SharedWindow(), second);
    EXPECT_EQ(HIViewGetSuperview(first->GetView()), nullptr) << "the first is off the canvas";
    TContextualWindowPane::CloseActive();
    EXPECT_FALSE(TContextualWindowPane::IsActive());
    EXPECT_TRUE(screen->IsInputEnabled()) << "the canvas takes the user's input again";
}

TEST_F(FloatingPaneTest, ActivationDeactivationAndScreenChangesMakeTheBlurAgainAtTheNextDraw)
{
    LoadCard(Row("TTask", "Buy milk"));
    TFloatingWindowPane* pane = PaneAt(CGRectMake(300, 200, 40, 20));
    Shown(FrameInWindow(pane));
    CIImage* built = pane->GetBackgroundImage();
    ASSERT_NE(built, nullptr) << "made at the first draw";
    Shown(FrameInWindow(pane));
    EXPECT_EQ(pane->GetBackgroundImage(), built) << "and kept";
    for (const char* notification :
         {"application.activated", "application.deactivated", brindlet::kFloatingPaneScreenChangedNotification}) {
        SCOPED_TRACE(notification);
        TResponder::PostNotification(notification);
        EXPECT_EQ(pane->GetBackgroundImage(), nullptr);
        Shown(FrameInWindow(pane));
        EXPECT_NE(pane->GetBackgroundImage(), nullptr);
    }
    pane->Close();
}

TEST_F(FloatingPaneTest, AClickOnTheCanvasClosesAContextualPaneButNotAnAlert)
{
    const HIPoint outside = CGPointMake(20, 20);
    brindlet::TAlertPane* alert = brindlet::TAlertPane::OpenAlert(CFSTR("Kept"), screen);
    TestClick(Window(), outside);
    EXPECT_EQ(brindlet::TAlertPane::GetAppAlertPane(), alert);
    alert->Close();

    TContextualWindowPane::Create("Window", brindlet::GetCardAlertNib(), screen);
    ASSERT_TRUE(TContextualWindowPane::IsActive());
    TestClick(Window(), outside);
    EXPECT_FALSE(TContextualWindowPane::IsActive());
}

// A pane of the four custom controls in a row, three times: as they are,
// pressed, and disabled.
std::string ControlsNib()
{
    auto view = [](const char* kind, int x, int y, int width, int height, const char* className,
                   const std::string& extra) {
        return "<dict><key>Kind</key><string>" + std::string(kind) + "</string><key>Frame</key><array><integer>" +
               std::to_string(x) + "</integer><integer>" + std::to_string(y) + "</integer><integer>" +
               std::to_string(width) + "</integer><integer>" + std::to_string(height) +
               "</integer></array><key>Properties</key><array><dict><key>Creator</key><string>view</string>"
               "<key>Tag</key><string>clas</string><key>String</key><string>" +
               className + "</string></dict></array>" + extra + "</dict>";
    };
    const std::string menu = "<key>Menu</key><dict><key>Items</key><array><dict><key>Text</key><string>Medium"
                             "</string></dict></array></dict><key>Value</key><integer>1</integer>";
    std::string views;
    for (int row = 0; row < 3; ++row) {
        const int y = 16 + 40 * row;
        views += view("grpb", 20, y - 6, 400, 36, "TGroupBox", "");
        views += view("cbox", 30, y + 2, 80, 18, "TCheckBox", "<key>Title</key><string>Off</string>");
        views += view("cbox", 110, y + 2, 80, 18, "TCheckBox",
                      "<key>Title</key><string>On</string><key>Value</key><integer>1</integer>");
        views += view("push", 180, y, 100, 22, "TBlackButton", "<key>Title</key><string>Launch</string>");
        views += view("popb", 290, y, 120, 22, "TPopupButton", menu);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Format</key><integer>1"
           "</integer><key>Objects</key><dict><key>Window</key><dict><key>Type</key><string>Window</string>"
           "<key>Bounds</key><array><integer>0</integer><integer>0</integer><integer>440</integer><integer>150"
           "</integer></array><key>Views</key><array>" +
           views + "</array></dict></dict></dict></plist>";
}

TEST_F(FloatingPaneTest, TheCustomControlsLookTheirPartAsTheyArePressedAndDisabled)
{
    ScratchFolder bundleFolder;
    bundleFolder.Write("Controls.nib", ControlsNib());
    ASSERT_EQ(IBLintNibFile(bundleFolder / "Controls.nib"), std::vector<std::string>{});
    CFRef<CFURLRef> url(
        CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(bundleFolder.Path().c_str()),
                                                CFIndex(bundleFolder.Path().size()), true));
    CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, url));
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle, CFSTR("Controls"), &nib), noErr);
    TFloatingWindowPane* pane = TFloatingWindowPane::Create("Window", nib, screen);
    DisposeNibReference(nib);
    ControlRef root = pane->GetView();
    UInt16 count = 0;
    CountSubControls(root, &count);
    ASSERT_EQ(count, 15);
    const char* const classes[] = {"TGroupBox", "TCheckBox", "TCheckBox", "TBlackButton", "TPopupButton"};
    for (UInt16 index = 1; index <= count; ++index) {
        ControlRef view = nullptr;
        GetIndexedSubControl(root, index, &view);
        TControlView* control = HIViewGetObject(view);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->ClassName(), classes[(index - 1) % 5]);
        const int row = (index - 1) / 5;
        if (row == 1)
            HiliteControl(view, 1);
        if (row == 2)
            DisableControl(view);
    }
    EXPECT_TRUE(MatchesGolden(Shown(FrameInWindow(pane)), "Panes/custom-controls.png"));
    pane->Close();
}

TEST_F(FloatingPaneTest, TheLabelBackgroundIsTheLabelImageAtItsOwnHeight)
{
    EXPECT_EQ(brindlet::LabelHeight(), 18);
    TestBitmap bitmap(90, 24);
    bitmap.Fill(0.25, 0.45, 0.8, 1);
    bitmap.Flip();
    // Rows and cards draw their labels through the hook the unit installs.
    CardServices::DrawLabelBackground(bitmap.context(), CGRectMake(5, 3, 80, 12));
    EXPECT_TRUE(MatchesGolden(bitmap.Image(), "Panes/label-background.png"));
}

TEST_F(FloatingPaneTest, TheCardScrollerTakesTheTextViewsScrollBarAndDrawsOnlyItsKnob)
{
    TTextField* field = TTextField::newScrollableWithFrame(CGRectMake(20, 20, 160, 80), screen);
    CardServices::ApplyCardScroller(field, CGRGBColorMake(0.3f, 0.55f, 0.95f, 1), 0.8f);
    QTextEdit* text = field->scrollView();
    ASSERT_NE(text, nullptr);
    auto* scroller = dynamic_cast<brindlet::TCardScroller*>(text->verticalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_FLOAT_EQ(scroller->opacity(), 0.8f);
    EXPECT_TRUE(scroller->knobRect().isEmpty()) << "nothing to scroll yet";
    field->release();

    brindlet::TCardScroller* alone = brindlet::TCardScroller::scroller();
    alone->setColor(CGRGBColorMake(0.3f, 0.55f, 0.95f, 1));
    alone->setOpacity(0.8f);
    alone->setRange(0, 300);
    alone->setPageStep(100);
    alone->setValue(120);
    alone->resize(alone->sizeHint().width(), 160);
    EXPECT_FALSE(alone->knobRect().isEmpty());
    QImage drawn(alone->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(QColor::fromRgbF(0.3, 0.55, 0.95));
    alone->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(MatchesGolden(drawn, "Panes/card-scroller.png"));
    delete alone;
}

}  // namespace
