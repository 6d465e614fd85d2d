#pragma once

// What the pane tests share: the desktop program started on an empty sheet
// of its own (its first start's offer of the helper put away), a card of
// rows loaded from a sheet, what the desktop window shows, a control worked
// as the user works it, and a key typed into the window.

#include "SheetTestSupport.h"

#include <Sources/Interface/CustomInterface.h>
#include <Sources/Interface/PaneUnits.h>
#include <Sources/Interface/UAlertPane.h>
#include <Sources/Interface/UTaskPane.h>

#include <Units/Classes/TObjectRef.h>
#include <Units/Classes/TUndoManagerUnit.h>

#include <CGTestSupport.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/HIToolboxTesting.h>

#include <string>

// Counts the calls of the method "Probe" made on it by name.
class TCallProbe : public TResponder {
    BRINDLET_CLASS(TCallProbe, TResponder)

public:
    static TCallProbe* Create()
    {
        TCallProbe* probe = CreateInstance<TCallProbe>();
        probe->RegisterMethod("Probe", BRINDLET_METHOD(TCallProbe, Probe));
        return probe;
    }
    void Probe(TObject*) { ++calls; }
    int calls = 0;

protected:
    TCallProbe() = default;
};

class PaneFixture : public SheetFixture {
protected:
    void SetUp() override
    {
        brindlet::InitializePaneUnits();
        SheetFixture::SetUp();
        // The first start offers the helper; the tests open their own panes.
        TCanvasPane::CloseAll();
        ASSERT_FALSE(brindlet::TContextualWindowPane::IsActive());
        ASSERT_TRUE(screen->LoadSheet(Ref(WriteSheet("Empty.brproj", ""))));
        Prefs()->SetBooleanValue("TPreferences.showTransitions", false);
        // The user works in the desktop window: it is the active one.
        TestActivateWindow(Window());
        TestRunUntilIdle();
    }
    void TearDown() override
    {
        TCanvasPane::CloseAll();
        if (TUndoManager* undo = TUndoManager::SharedManager())
            undo->RemoveAllActions();
        SheetFixture::TearDown();
    }

    static TPreferenceHandlerApplication* Prefs() { return TApplication::Prefs(); }
    WindowRef Window() const { return screen->GetWindow(); }

    // A sheet of the cards (archives as Card() gives them), loaded.
    std::vector<brindlet::TBrindlet*> LoadCards(const std::string& cards)
    {
        const std::string sheet = WriteSheet("Errands " + std::to_string(++sheets_) + ".brproj", cards);
        EXPECT_TRUE(screen->LoadSheet(Ref(sheet)));
        return Cards();
    }
    // The card moved to `origin` and drawn there.
    void Place(brindlet::TBrindlet* card, CGPoint origin)
    {
        const CGRect frame = card->GetFrame();
        card->SetFrame(CGRectMake(origin.x, origin.y, frame.size.width, frame.size.height));
        card->UpdateFace();
        screen->ProcessLoop();
    }
    // A sheet with one task-list card "Errands" of the rows, loaded; the
    // card stands at `origin`.
    brindlet::TBrindlet* LoadCard(const std::string& rows, CGPoint origin = CGPointMake(120, 140))
    {
        std::vector<brindlet::TBrindlet*> cards = LoadCards(Card("Errands", rows));
        if (cards.empty())
            return nullptr;
        Place(cards.front(), origin);
        return cards.front();
    }
    static brindlet::TTask* RowAt(brindlet::TBrindlet* card, SInt32 index)
    {
        return card != nullptr ? card->GetRootTask()->GetChildAtIndex(index) : nullptr;
    }

    static brindlet::TTaskPane* OpenTaskPane()
    {
        return dynamic_cast<brindlet::TTaskPane*>(brindlet::TContextualWindowPane::SharedWindow());
    }
    template <typename T>
    static T* Outlet(TView* pane, const char* name)
    {
        return pane != nullptr ? dynamic_cast<T*>(pane->FindControl(ShortString(name))) : nullptr;
    }

    // The user sets the control to `value`: it takes it, then it is hit.
    static void Choose(TControl* control, SInt32 value)
    {
        ASSERT_NE(control, nullptr);
        control->SetValue(value);
        ControlRef view = control->GetHIView();
        ControlPartCode part = 1;
        EventRef event = nullptr;
        CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &event);
        SetEventParameter(event, kEventParamDirectObject, typeControlRef, sizeof view, &view);
        SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        SendEventToEventTarget(event, GetControlEventTarget(view));
        ReleaseEvent(event);
    }

    // What the desktop window shows in `rect` (window coordinates).
    QImage Shown(CGRect rect)
    {
        TestRunUntilIdle(0.2);
        CFRef<CGImageRef> image(IBCopyWindowImage(Window()));
        if (!image)
            return QImage();
        const CGRect area = CGRectIntegral(rect);
        return CGImageGetQImage(image.get())
            .copy(int(area.origin.x), int(area.origin.y), int(area.size.width), int(area.size.height))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    int sheets_ = 0;

    // The pane's frame in window coordinates.
    static CGRect FrameInWindow(TPane* pane)
    {
        CGRect bounds = pane->GetBounds();
        HIViewConvertRect(&bounds, pane->GetView(), nullptr);
        return bounds;
    }
};
