// Task rows as drawn: the button of each state, the label and icons at the
// right edge and the room they leave the text, the printed look, the drop
// marks, and a golden of a few rows on a coloured card.
#include "TaskTestSupport.h"

#include <Sources/Globals.h>
#include <Sources/Tasks/UBrindlet.h>
#include <Sources/Tasks/UCardAttachment.h>
#include <Sources/Tasks/UFileAttachment.h>
#include <Sources/Tasks/UImageAttachment.h>
#include <Sources/Tasks/USeperator.h>
#include <Sources/Tasks/UURLAttachment.h>

#include <Shared/BrindletShared.h>

#include <ApplicationFramework/Classes/TApplicationUnit.h>
#include <Units/Classes/TArchiverUnit.h>
#include <Units/Utilities/CGContextMore.h>
#include <Units/Utilities/FSUtilities.h>

#include <CGTestSupport.h>
#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGImageQt.h>
#include <FileFixtures.h>
#include <TestPaths.h>

#include <QFontDatabase>

#include <vector>

// A card that answers what drawing asks: its colour, its text colour, its
// interior and whether it is being printed.
class TDrawingCard : public TTestCard {
    BRINDLET_CLASS(TDrawingCard, TTestCard)

public:
    static TDrawingCard* Create(CGRect frame)
    {
        TDrawingCard* card = Make<TDrawingCard>(frame);
        return card;
    }

    Boolean IsPrinting() override { return printing; }
    NSColor* GetBaseTextColor() override { return printing ? NSColor::blackColor() : NSColor::whiteColor(); }
    ATSURGBAlphaColor GetColor() override { return MakeCGRGB(0.25f, 0.45f, 0.85f, 1); }
    CGRect GetInteriorFrame() override { return CGRectInset(GetBounds(), 4, 4); }

    Boolean printing = false;

protected:
    TDrawingCard() = default;
};

BRINDLET_DEFINE_CLASS(TDrawingCard, TTestCard)

namespace {

// The label backgrounds asked for while a test runs.
std::vector<CGRect> gLabelBackgrounds;

void RecordLabelBackground(CGContextRef context, CGRect rect)
{
    gLabelBackgrounds.push_back(rect);
    CGContextSaveGState(context);
    CGContextSetRGBFillColor(context, 0, 0, 0, 0.45);
    CGContextFillRoundedRect(context, rect, 2.0, 2.0);
    CGContextRestoreGState(context);
}

constexpr CGFloat kCardWidth = 300;

class TaskDrawingTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        QFontDatabase::addApplicationFont(QString::fromStdString(FixturePath("Fonts/DejaVuSans.ttf")));
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        TApplication::Prefs()->SetStringValue("list-font-family", "DejaVu Sans");
        TApplication::Prefs()->SetIntegerValue("list-font-size", 12);
        TApplication::Prefs()->SetBooleanValue("TPreferences.adjustColor", true);
        TApplication::Prefs()->SetBooleanValue("TPreferences.shadows", true);
        drawingCard_ = TObjectRef<TDrawingCard>::Adopt(TDrawingCard::Create(CGRectMake(0, 0, kCardWidth, 200)));
        gLabelBackgrounds.clear();
        CardServices::SetLabelBackgroundProc(RecordLabelBackground);
    }

    void TearDown() override
    {
        CardServices::SetLabelBackgroundProc(nullptr);
        drawingCard_.Reset();
        application_->Release();
        TaskFixture::TearDown();
    }

    TDrawingCard* Card() { return drawingCard_.get(); }
    TTask* AddRow(const char* text, TTask* parent = nullptr) { return Add(text, parent, Card()); }

    // The outline drawn at the card's interior into a bitmap of the card,
    // y down, over a blue card body (white paper when printing). Drawn
    // twice, as the card does: the first drawing measures the text, the
    // second lays the rows out at their heights.
    void DrawCard(TestBitmap& bitmap)
    {
        for (int pass = 0; pass < 2; ++pass) {
            gLabelBackgrounds.clear();
            CGContextSaveGState(bitmap.context());
            bitmap.Fill(0, 0, 0, 0);
            bitmap.Flip();
            if (!Card()->printing) {
                CGContextSetRGBFillColor(bitmap.context(), 0.25, 0.45, 0.85, 1);
                CGContextFillRoundedRect(bitmap.context(), CGRectMake(0, 0, kCardWidth, bitmap.height()), 4.0, 4.0);
            } else {
                bitmap.Fill(1, 1, 1, 1);
            }
            Card()->outline->Draw(CGRectMake(4, 8, kCardWidth - 8, 180), bitmap.context());
            CGContextRestoreGState(bitmap.context());
        }
        bitmap.Flip();
    }

    // A row with every icon: a red flag, in progress, a note, a reminder to
    // come and a due date tomorrow.
    TTask* AddFullRow(const char* text)
    {
        TTask* task = AddRow(text);
        TaskStyleInfo style = task->GetStyle();
        style.priority = 3;
        style.status = 3;
        task->SetStyle(style);
        const UInt8 note[] = {'n'};
        CFRef<CFDataRef> data(CFDataCreate(nullptr, note, sizeof note));
        task->SetNotes(data);
        task->SetDueDate(At(Now() + 86400));
        task->SetNotificationDate(At(Now() + 3600));
        return task;
    }

    TObjectRef<TDrawingCard> drawingCard_;
    TApplication* application_ = nullptr;
};

bool AnyPixelDiffers(const TestBitmap& bitmap, CGRect rect, RGBA background)
{
    // Bitmap rows are y down like the flipped drawing space.
    for (int y = int(rect.origin.y); y < int(CGRectGetMaxY(rect)); ++y)
        for (int x = int(rect.origin.x); x < int(CGRectGetMaxX(rect)); ++x)
            if (bitmap.Row(x, y) != background)
                return true;
    return false;
}

}  // namespace

TEST_F(TaskDrawingTest, TheButtonShowsTheRowsStateFromTheScreenOrPrintingSet)
{
    enum Kind { kPlain, kOpenContainer, kClosedContainer, kCompletedContainer, kCompletedPlain };
    const struct {
        const char* name;
        Kind kind;
        SInt32 image;
    } rows[] = {
        {"plain", kPlain, brindlet::kRadioButtonImage},
        {"open container", kOpenContainer, brindlet::kArrowOpenImage},
        {"closed container", kClosedContainer, brindlet::kArrowClosedImage},
        {"completed container", kCompletedContainer, brindlet::kCheckImage},
        {"completed row", kCompletedPlain, brindlet::kCheckImage},
    };
    for (bool printing : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (printing ? ", printing" : ", screen"));
            Card()->printing = printing;
            TTask* task = AddRow(row.name);
            if (row.kind == kOpenContainer || row.kind == kClosedContainer || row.kind == kCompletedContainer) {
                AddRow("child", task);
                task->SetOpen(row.kind != kClosedContainer);
            }
            if (row.kind == kCompletedContainer || row.kind == kCompletedPlain)
                task->SetCompleted(true);
            CGImageRef expected = brindlet::GetTaskButtonImage(row.image, printing);
            ASSERT_NE(expected, nullptr);
            ASSERT_NE(expected, brindlet::GetTaskButtonImage(row.image, !printing)) << "the sets are apart";
            EXPECT_EQ(task->GetButtonImage(), expected);
        }
    }
}

TEST_F(TaskDrawingTest, LabelAndFourIconsTakeTheirRoomFromTheText)
{
    TTask* full = AddFullRow("Full");
    TTask* plain = AddRow("Plain");
    TestBitmap bitmap(int(kCardWidth), 200);
    DrawCard(bitmap);

    const CGRect frame = full->GetFrame();
    const CGRect date = full->GetDateFrame();
    ASSERT_FALSE(CGRectIsEmpty(date));
    EXPECT_EQ(CGRectGetMaxX(date), CGRectGetMaxX(frame)) << "the label ends at the row's right edge";
    EXPECT_EQ(date.size.height, 16);

    // Right to left after the label and its gap of 4, 18 apart.
    const CGRect icons[] = {full->GetPriorityFrame(), full->GetStatusFrame(), full->GetNoteFrame(),
                            full->GetBellFrame()};
    CGFloat right = date.origin.x - 4;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icons[i].size.width, 16);
        EXPECT_EQ(icons[i].size.height, 16);
        EXPECT_EQ(icons[i].origin.x, right - 18);
        right -= 18;
        EXPECT_TRUE(AnyPixelDiffers(bitmap, icons[i], bitmap.Row(int(icons[i].origin.x) - 1, int(icons[i].origin.y))))
            << "the icon is drawn";
    }
    EXPECT_TRUE(CGRectIsEmpty(full->GetOverdueBadgeFrame()));
    EXPECT_EQ(full->GetIconsWidth(), 4 * 18 + date.size.width + 4);
    EXPECT_EQ(plain->GetIconsWidth(), 0);
    EXPECT_EQ(plain->GetTextFrame().size.width - full->GetTextFrame().size.width, 4 * 18 + date.size.width + 4);
    EXPECT_EQ(CGRectGetMaxX(full->GetTextFrame()), icons[3].origin.x);

    ASSERT_EQ(gLabelBackgrounds.size(), 1u);
    EXPECT_TRUE(CGRectEqualToRect(gLabelBackgrounds[0], date));
}

TEST_F(TaskDrawingTest, PrintingLeavesOutIconsAndLabelBackground)
{
    Card()->printing = true;
    TTask* full = AddFullRow("Full");
    TestBitmap bitmap(int(kCardWidth), 200);
    DrawCard(bitmap);

    EXPECT_TRUE(gLabelBackgrounds.empty());
    for (CGRect icon : {full->GetPriorityFrame(), full->GetStatusFrame(), full->GetNoteFrame(), full->GetBellFrame()}) {
        ASSERT_FALSE(CGRectIsEmpty(icon)) << "laid out as on the screen";
        EXPECT_FALSE(AnyPixelDiffers(bitmap, icon, kWhite)) << "but left blank on paper";
    }
    // The date text itself is printed.
    EXPECT_TRUE(AnyPixelDiffers(bitmap, full->GetDateFrame(), kWhite));
    EXPECT_EQ(full->GetButtonImage(), brindlet::GetTaskButtonImage(brindlet::kRadioButtonImage, true));
}

TEST_F(TaskDrawingTest, RowsWithoutALabelLeaveTheRightEdgeToTheText)
{
    const struct {
        const char* name;
        bool dated;  // drawn once with a date first
        void (*set)(TTask* task);
    } rows[] = {
        {"never dated", false, [](TTask*) {}},
        {"date removed", true, [](TTask* task) { task->SetDueDate(nullptr); }},
        {"completed with a date", true, [](TTask* task) { task->SetCompleted(true); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TTask* task = AddRow(row.name);
        TestBitmap bitmap(int(kCardWidth), 200);
        if (row.dated) {
            task->SetDueDate(At(Now() + 86400));
            DrawCard(bitmap);
            ASSERT_FALSE(CGRectIsEmpty(task->GetDateFrame()));
        }
        row.set(task);
        DrawCard(bitmap);
        EXPECT_TRUE(CGRectIsEmpty(task->GetDateFrame()));
        EXPECT_EQ(task->GetIconsWidth(), 0);
        EXPECT_EQ(CGRectGetMaxX(task->GetTextFrame()), CGRectGetMaxX(task->GetFrame()));
        task->Remove();
    }
}

TEST_F(TaskDrawingTest, OverdueDescendantsShowABadgeLeftOfTheIcons)
{
    TTask* parent = AddRow("Parent");
    TaskStyleInfo style = parent->GetStyle();
    style.priority = 4;
    parent->SetStyle(style);
    for (int i = 0; i < 2; ++i) {
        TTask* child = AddRow("late", parent);
        child->SetDateStyle(BrindletShared::kDateOnly);
        child->SetDueDate(At(Now() - 2 * 86400));
    }
    parent->SetOpen(true);
    TestBitmap bitmap(int(kCardWidth), 200);
    DrawCard(bitmap);

    const CGRect flag = parent->GetPriorityFrame();
    const CGRect badge = parent->GetOverdueBadgeFrame();
    ASSERT_FALSE(CGRectIsEmpty(badge));
    EXPECT_LE(CGRectGetMaxX(badge) + 8, flag.origin.x) << "a gap of 8 before the icons";
    EXPECT_EQ(parent->GetIconsWidth(), CGRectGetMaxX(parent->GetFrame()) - badge.origin.x);
    EXPECT_EQ(CGRectGetMaxX(parent->GetTextFrame()), badge.origin.x);
    // The overdue children carry their own overdue date labels.
    TTask* child = parent->GetChildAtIndex(0);
    EXPECT_FALSE(CGRectIsEmpty(child->GetDateFrame()));
    EXPECT_TRUE(CGRectIsEmpty(child->GetOverdueBadgeFrame()));
}

TEST_F(TaskDrawingTest, WrappedTextMakesTheRowTaller)
{
    TTask* task = AddRow("A task whose text is long enough to wrap onto several lines of this narrow card");
    TTask* short_ = AddRow("Short");
    TestBitmap bitmap(int(kCardWidth), 200);
    DrawCard(bitmap);
    const SInt32 base = task->GetBaseTextHeight();
    EXPECT_GE(base, 12);
    EXPECT_EQ(short_->GetTextHeight(), base);
    EXPECT_GE(task->GetTextHeight(), 2 * base);
    EXPECT_EQ(task->GetDimensions().height, task->GetTextHeight() + 5);
}

TEST_F(TaskDrawingTest, DropMarksFollowTheTrackingState)
{
    TTask* task = AddRow("Target");
    AddRow("Below");
    TestBitmap reference(int(kCardWidth), 200);
    DrawCard(reference);
    const CGRect frame = task->GetFrame();
    const int markX = int(task->GetTextFrame().origin.x) + 20;
    const struct {
        SInt32 tracking;
        int markY;  // a pixel on the mark; -1 for none
    } rows[] = {
        {brindlet::kTrackingNone, -1},
        {brindlet::kTrackingInto, int(CGRectGetMidY(frame))},
        {brindlet::kTrackingBefore, int(frame.origin.y)},
        {brindlet::kTrackingAfter, int(CGRectGetMaxY(frame)) - 1},
        {brindlet::kTrackingAtEnd, int(CGRectGetMaxY(frame)) - 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tracking);
        TestBitmap bitmap(int(kCardWidth), 200);
        DrawCard(bitmap);
        task->SetTracking(row.tracking);
        task->DrawTracking(bitmap.context());
        if (row.markY < 0) {
            EXPECT_EQ(bitmap.bytes(), reference.bytes());
            continue;
        }
        EXPECT_NE(bitmap.Row(markX, row.markY), reference.Row(markX, row.markY));
        // Lines stay on their edge of the row; the "into" mark fills it.
        const int middle = int(CGRectGetMidY(frame)) + 2;
        EXPECT_EQ(bitmap.Row(markX - 10, middle) != reference.Row(markX - 10, middle),
                  row.tracking == brindlet::kTrackingInto);
    }
}

TEST_F(TaskDrawingTest, RowsMatchTheirGolden)
{
    TTask* groceries = AddRow("Groceries");
    groceries->SetOpen(true);
    TTask* milk = AddRow("Milk and bread", groceries);
    TaskStyleInfo style = milk->GetStyle();
    style.priority = 3;
    milk->SetStyle(style);
    TTask* eggs = AddRow("Eggs", groceries);
    eggs->SetDateStyle(BrindletShared::kDateOnly);
    eggs->SetDueDate(At(Now() - 86400));
    TTask* done = AddRow("Post the letter");
    done->SetCompleted(true);
    TTask* call = AddFullRow("Call the plumber");
    style = call->GetStyle();
    style.bold = true;
    call->SetStyle(style);
    AddRow("Water the plants");
    TestBitmap bitmap(int(kCardWidth), 200);
    DrawCard(bitmap);
    groceries->DrawSelection(bitmap.context());
    EXPECT_TRUE(MatchesGolden(bitmap.Image(), "Tasks/task-rows.png"));
}

// Each priority and status, a selected row and a drop target, on the screen
// and printed (paper white, black text, the printing buttons).
TEST_F(TaskDrawingTest, StylesSelectionAndDropMarksMatchTheirGoldens)
{
    const char* names[] = {"Highest", "High", "Medium", "Low", "Lowest", "In progress", "Canceled", "Delayed"};
    const struct {
        SInt32 priority;
        SInt32 status;
    } styles[] = {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 3}, {0, 4}, {0, 5}};
    for (size_t index = 0; index < std::size(styles); ++index) {
        TTask* task = AddRow(names[index]);
        TaskStyleInfo style = task->GetStyle();
        style.priority = styles[index].priority;
        style.status = styles[index].status;
        task->SetStyle(style);
    }
    TTask* selected = AddRow("Selected");
    TTask* target = AddRow("Drop into");
    AddRow("Done")->SetCompleted(true);
    for (bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "printed" : "screen");
        Card()->printing = printing;
        TestBitmap bitmap(int(kCardWidth), 240);
        DrawCard(bitmap);
        if (!printing) {
            selected->DrawSelection(bitmap.context());
            target->SetTracking(brindlet::kTrackingInto);
            target->DrawTracking(bitmap.context());
            target->SetTracking(brindlet::kTrackingNone);
        }
        EXPECT_TRUE(
            MatchesGolden(bitmap.Image(), printing ? "Tasks/task-rows-printed.png" : "Tasks/task-rows-styles.png"));
    }
}

TEST_F(TaskDrawingTest, EveryPriorityAndStatusDrawsItsOwnImage)
{
    const struct {
        SInt32 priority;
        SInt32 status;
    } rows[] = {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 3}, {0, 4}, {0, 5}};
    std::vector<QImage> seen;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "priority " << row.priority << ", status " << row.status);
        TTask* task = AddRow("Styled");
        TaskStyleInfo style = task->GetStyle();
        style.priority = row.priority;
        style.status = row.status;
        task->SetStyle(style);
        TestBitmap bitmap(int(kCardWidth), 200);
        DrawCard(bitmap);
        const CGRect icon = row.priority != 0 ? task->GetPriorityFrame() : task->GetStatusFrame();
        ASSERT_FALSE(CGRectIsEmpty(icon));
        const QImage drawn = bitmap.Image().copy(int(icon.origin.x), int(icon.origin.y), 16, 16);
        const QImage body = bitmap.Image().copy(int(icon.origin.x) - 20, int(icon.origin.y), 16, 16);
        EXPECT_NE(drawn, body) << "an image is drawn";
        for (const QImage& other : seen)
            EXPECT_NE(drawn, other) << "each value has its own image";
        seen.push_back(drawn);
        task->Remove();
    }
}

TEST_F(TaskDrawingTest, TheDragImageHoldsTheTextAtTheTop)
{
    TTask* task = AddRow("Drag me");
    TestBitmap bitmap(200, 60);  // y up, as drag images are made
    task->DrawDragImage(CGRectMake(0, 0, 200, 60), bitmap.context());
    int top = -1, bottom = -1;
    for (int row = 0; row < bitmap.height(); ++row)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.Row(x, row)[3] != 0) {
                if (top < 0)
                    top = row;
                bottom = row;
            }
    ASSERT_GE(top, 0) << "the text is drawn";
    EXPECT_LT(bottom, 30) << "at the top of the image, not at the bottom";
}

// With the timer bit on: a running timer (five minutes), a separator, a
// stopped one (a day and more), and what a separator leaves its neighbours.
TEST_F(TaskDrawingTest, TimerLabelsAndASeperatorMatchTheirGolden)
{
    ScopedFeatures timers(kShippedFeatures | kTimerFeature);
    TTask* running = AddRow("Running timer");
    clock_.SetWallSeconds(Now() - 309);
    running->StartTimer();
    brindlet::TSeperator* rule = brindlet::TSeperator::Create(Card());
    Card()->Root()->Append(rule);
    rule->Release();
    TTask* stopped = AddRow("Stopped timer");
    clock_.SetWallSeconds(Now() - 86400 - 3 * 3600 - 600);
    stopped->StartTimer();
    clock_.SetWallSeconds(Now());
    stopped->StopTimer();
    AddRow("Plain row");
    TestBitmap bitmap(int(kCardWidth), 120);
    DrawCard(bitmap);
    for (TTask* row : {running, stopped}) {
        SCOPED_TRACE(TextOf(row));
        // The image and the text inside the label, the text left what is
        // left of the row.
        const CGRect label = row->GetDateFrame();
        EXPECT_TRUE(CGRectContainsRect(label, row->GetTimerIconFrame()));
        EXPECT_LE(CGRectGetMaxX(row->GetTextFrame()), label.origin.x);
        CGFloat width = 0;
        CFRef<CFStringRef> text(row->CopyElapsedTimeString(width));
        EXPECT_EQ(label.size.width, width + 20);
    }
    const QImage image = bitmap.Image();
    // Running and paused draw their own images.
    const auto icon = [&](TTask* row) {
        const CGRect frame = row->GetTimerIconFrame();
        return image.copy(int(frame.origin.x), int(frame.origin.y), int(frame.size.width), int(frame.size.height));
    };
    EXPECT_NE(icon(running), icon(stopped));
    EXPECT_EQ(rule->GetFrame().size.height, 10);
    EXPECT_TRUE(MatchesGolden(image, "Tasks/task-rows-timers.png"));
}

TEST_F(TaskDrawingTest, ARowsDragImageMatchesItsGolden)
{
    TTask* task = AddRow("Drag this row");
    TestBitmap bitmap(int(kCardWidth), 60);
    DrawCard(bitmap);
    CFRef<CGImageRef> image(task->CopyDragImage());
    ASSERT_NE(image.get(), nullptr);
    EXPECT_TRUE(MatchesGolden(CGImageGetQImage(image.get()), "Tasks/row-drag-image.png"));
}

// Italic, underlined and struck-through rows draw their styles, and an
// overdue row underlines its text: on the card, with the text's shadow, and
// in the drag image, which draws the text without one.
TEST_F(TaskDrawingTest, ItalicUnderlinedStruckAndOverdueRowsDrawTheirStyles)
{
    const struct {
        const char* name;
        TaskStyleInfo style;
        bool overdue;
        const char* golden;
    } rows[] = {
        {"italic", {false, true, false, false, 0, 0, 0}, false, "Tasks/task-row-italic.png"},
        {"underlined", {false, false, true, false, 0, 0, 0}, false, "Tasks/task-row-underlined.png"},
        {"struck through", {false, false, false, true, 0, 0, 0}, false, "Tasks/task-row-struck-through.png"},
        {"overdue", {}, true, "Tasks/task-row-overdue.png"},
    };
    // The plain row, to tell each style from none.
    const auto draw = [this](TTask* task, QImage& row, QImage& drag) {
        TestBitmap bitmap(int(kCardWidth), 36);
        DrawCard(bitmap);
        row = bitmap.Image();
        TestBitmap dragBitmap(200, 30);
        task->DrawDragImage(CGRectMake(0, 0, 200, 30), dragBitmap.context());
        drag = dragBitmap.Image();
    };
    QImage plainRow, plainDrag;
    TTask* plain = AddRow("Styled text");
    draw(plain, plainRow, plainDrag);
    plain->Remove();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TTask* task = AddRow("Styled text");
        task->SetStyle(r.style);
        if (r.overdue) {
            task->SetDateStyle(BrindletShared::kDateOnly);
            task->SetDueDate(At(Now() - 86400));
            ASSERT_TRUE(task->IsOverdue());
        }
        QImage row, drag;
        draw(task, row, drag);
        EXPECT_TRUE(MatchesGolden(row, r.golden));
        const CGRect text = task->GetTextFrame();
        const QRect textArea(int(text.origin.x), int(text.origin.y), 60, int(text.size.height) + 2);
        EXPECT_NE(row.copy(textArea), plainRow.copy(textArea)) << "the card shows the style";
        if (!r.overdue) {
            EXPECT_NE(drag, plainDrag) << "the drag image shows the style";
        }
        task->Remove();
    }
}

// Attachment rows: a file (selected, with its button), a file that has
// gone, a web link (selected), a mail link and two pictures, on the screen
// and printed (no icons on paper).
TEST_F(TaskDrawingTest, AttachmentRowsMatchTheirGoldens)
{
    ScratchFolder files;
    files.Write("Budget.ods", "PK");
    files.Write("Gone.txt", "g");
    const auto fileRow = [&](const char* name) {
        TTask* row = brindlet::TFileAttachment::Create(files.Ref(name), Card());
        Card()->Root()->Append(row);
        row->Release();
        return row;
    };
    const auto append = [&](TTask* row) {
        Card()->Root()->Append(row);
        row->Release();
        return row;
    };
    TTask* file = fileRow("Budget.ods");
    fileRow("Gone.txt");
    std::filesystem::remove(files / "Gone.txt");
    TTask* link = append(brindlet::TURLAttachment::Create(CFSTR("https://example.org/plans"), Card()));
    link->SetText(CFSTR("https://example.org/plans"));
    append(brindlet::TMailAttachment::Create(CFSTR("message:%3C1@example.org%3E"), Card()))
        ->SetText(CFSTR("Mail from Ada"));
    for (const auto& [width, height] : {std::pair{60, 10}, std::pair{120, 160}}) {
        QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(250, 200, 60));
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; ++x)
                picture.setPixelColor(x, y, QColor(200, 80, 40));
        CGImageRef image = CGImageCreateWithQImage(picture);
        append(brindlet::TImageAttachment::Create(image, Card()));
        CGImageRelease(image);
    }
    for (bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "printed" : "screen");
        Card()->printing = printing;
        TestBitmap bitmap(int(kCardWidth), 240);
        DrawCard(bitmap);
        if (!printing) {
            file->DrawSelection(bitmap.context());
            link->DrawSelection(bitmap.context());
        }
        EXPECT_TRUE(MatchesGolden(bitmap.Image(),
                                  printing ? "Tasks/attachment-rows-printed.png" : "Tasks/attachment-rows.png"));
    }
}

// A card held in a row, expanded (its title and its rows) and collapsed (its
// title alone), with the row below it placed after it.
TEST_F(TaskDrawingTest, CardRowsMatchTheirGoldenExpandedAndCollapsed)
{
    TArchiver* in = TArchiver::CreateWithFile(FSGetPathRef(ShortString(FixturePath("Tasks/TaskListCard.plist"))));
    ASSERT_EQ(in->Load(), 0);
    const auto held = TObjectRef<brindlet::TBrindlet>::Adopt(
        AllocateFromArchiveAs<brindlet::TBrindlet>(in, static_cast<void*>(nullptr)));
    in->Release();
    ASSERT_TRUE(held);
    for (bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "collapsed" : "expanded");
        drawingCard_ = TObjectRef<TDrawingCard>::Adopt(TDrawingCard::Create(CGRectMake(0, 0, kCardWidth, 200)));
        AddRow("Before");
        auto* row = brindlet::TCardAttachment::Create(held.get(), Card());
        Card()->Root()->Append(row);
        row->Release();
        row->SetCollapsed(collapsed);
        TTask* after = AddRow("After");
        TestBitmap bitmap(int(kCardWidth), 160);
        DrawCard(bitmap);
        EXPECT_EQ(after->GetFrame().origin.y, CGRectGetMaxY(row->GetFrame()));
        EXPECT_TRUE(MatchesGolden(bitmap.Image(), collapsed ? "Tasks/card-row-collapsed.png" : "Tasks/card-row.png"));
    }
}
