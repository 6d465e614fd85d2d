// The separator row: a rule ten points high in a row's place, selected and
// dragged like a row, taking rows before and after it but never into it,
// with no pane, no text to edit and no label.
#include "TaskTestSupport.h"

#include <Sources/Tasks/USeperator.h>

#include <SpriteEngine/Additions/SCTextField.h>

#include <string>
#include <vector>

using brindlet::TSeperator;

namespace {

std::vector<std::string> gPanes;

void RecordTaskPane(TTaskProtocol* task, const char* controllerClass, const char*)
{
    gPanes.push_back(std::string(controllerClass) + " for " + TextOf(task));
}

class TaskSeperatorTest : public TaskFixture {
protected:
    void SetUp() override
    {
        TaskFixture::SetUp();
        gPanes.clear();
        CardServices::SetTaskPaneProc(RecordTaskPane);
    }
    void TearDown() override
    {
        CardServices::SetTaskPaneProc(nullptr);
        TaskFixture::TearDown();
    }

    // A separator appended to the card's top level; borrowed.
    TSeperator* AddSeperator()
    {
        TSeperator* row = TSeperator::Create(card_.get());
        card_->Root()->Append(row);
        row->Release();
        return row;
    }
};

TEST_F(TaskSeperatorTest, ARuleTenPointsHighNarrowerThanItsCardTakesARowsPlace)
{
    TTask* above = Add("above");
    TSeperator* rule = AddSeperator();
    TTask* below = Add("below");
    Layout();
    EXPECT_EQ(std::string(rule->GetClass().name), "TSeperator");
    EXPECT_EQ(FindClass("TSeperator"), &TSeperator::StaticClass()) << "sheets name it so";
    EXPECT_EQ(TextOf(rule), "");
    EXPECT_EQ(rule->GetDimensions().width, card_->GetWidth() - 8);
    EXPECT_EQ(rule->GetDimensions().height, 10);
    EXPECT_EQ(rule->GetFrame().origin.y, CGRectGetMaxY(above->GetFrame()));
    EXPECT_EQ(rule->GetFrame().size.height, 10);
    EXPECT_EQ(below->GetFrame().origin.y, CGRectGetMaxY(rule->GetFrame()));
    EXPECT_TRUE(CGRectEqualToRect(rule->GetTrackingFrame(), rule->GetFrame()));
    EXPECT_NE(brindlet::GetSeperatorImage(), nullptr);
}

// The outline's tracking over the rule, by thirds of its ten points, and
// where the dragged row lands when dropped there.
TEST_F(TaskSeperatorTest, ADragOverTheRuleGoesBeforeOrAfterItButNeverInto)
{
    const struct {
        const char* name;
        CGFloat dy;  // from the rule's top
        SInt32 tracking;
        bool marked;          // the outline has a drop target (and draws its mark)
        const char* dropped;  // the top level after the drop of "moved"
    } cases[] = {
        {"upper third", 1, brindlet::kTrackingBefore, true, "a,moved,-,b"},
        {"middle third", 5, brindlet::kTrackingInto, false, "a,-,b,moved"},
        {"lower third", 8.5, brindlet::kTrackingAfter, true, "a,-,moved,b"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        card_ = TObjectRef<TTestCard>::Adopt(TTestCard::Create());
        Add("a");
        TSeperator* rule = AddSeperator();
        Add("b");
        TTask* moved = Add("moved");
        Layout();
        const CGRect frame = rule->GetFrame();
        const auto drag = TObjectRef<TTestDrag>::Adopt(TTestDrag::Create(0));
        TTaskOutline* outline = card_->outline;
        outline->TrackDrag(drag.get(), CGPointMake(CGRectGetMidX(frame), frame.origin.y + row.dy));
        EXPECT_EQ(rule->GetTracking(), row.tracking);
        EXPECT_EQ(outline->IsTracking(), row.marked);
        EXPECT_EQ(outline->GetDropTarget(), row.marked ? rule : nullptr);
        EXPECT_EQ(rule->AcceptDrag(row.tracking, drag.get()), row.tracking != brindlet::kTrackingInto);
        ASSERT_TRUE(outline->ReceiveDrag(moved, drag.get()));
        std::string top;
        for (const std::string& text : ChildTexts(card_->Root()))
            top += (top.empty() ? "" : ",") + (text.empty() ? std::string("-") : text);
        EXPECT_EQ(top, row.dropped);
        EXPECT_EQ(rule->GetChildCount(), 0);
    }
}

TEST_F(TaskSeperatorTest, AClickSelectsTheRuleARightClickOpensNothingAndItHasNoTextToEdit)
{
    Add("row");
    TSeperator* rule = AddSeperator();
    Layout();
    const CGPoint inside = CGPointMake(CGRectGetMidX(rule->GetFrame()), CGRectGetMidY(rule->GetFrame()));
    const CGPoint outside = CGPointMake(inside.x, CGRectGetMaxY(rule->GetFrame()) + 3);

    Boolean select = true;
    OSStatus status = eventNotHandledErr;
    EXPECT_FALSE(rule->MouseDown(outside, 1, select, status));
    EXPECT_FALSE(select);
    EXPECT_FALSE(rule->CanDrag(inside)) << "not selected";
    EXPECT_TRUE(rule->MouseDown(inside, 1, select, status));
    EXPECT_TRUE(select);
    EXPECT_TRUE(rule->IsSelected());
    EXPECT_TRUE(rule->CanDrag(inside));
    EXPECT_FALSE(rule->CanDrag(outside));
    // A double click edits nothing.
    EXPECT_TRUE(rule->MouseDown(inside, 2, select, status));
    EXPECT_FALSE(rule->IsEditing());
    EXPECT_FALSE(TEditSession::IsEditing());

    EXPECT_FALSE(rule->ContextualClick(inside, status));
    EXPECT_EQ(status, eventNotHandledErr);
    OSStatus outlineStatus = eventNotHandledErr;
    card_->outline->ContextualClick(inside, outlineStatus);
    EXPECT_EQ(outlineStatus, eventNotHandledErr);
    EXPECT_TRUE(gPanes.empty());

    HICommandExtended command{};
    command.commandID = FourCC("tedt");
    status = eventNotHandledErr;
    rule->ProcessCommand(command, nullptr, status);
    EXPECT_FALSE(rule->IsEditing());
    EXPECT_FALSE(rule->AllowsEditingText());
}

}  // namespace
