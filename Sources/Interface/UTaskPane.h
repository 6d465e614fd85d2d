// The panes that edit a task row: a contextual pane with its arrow at the
// row, showing the pane of a nib ("DatePicker", "TaskInfo") run by a
// controller (TDatePickerController, TTaskInfoController) that loads the
// row's values into the pane's controls and writes them back.
//
// Every control of those nibs calls "valueChanged" on the pane, which hands
// the control to its controller; the controller writes the values to the
// row. Closing the pane writes them once more (so closing it untouched
// writes the row's values back as they were), while the row is still
// there: the pane holds its row weakly, and a row that went in the meantime
// is not written to. A row leaving its place (removed, its insertion
// undone, its card closed or cleared) closes the pane first.
#pragma once

#include "CustomInterface.h"
#include "UDatePickerView.h"

#include <Sources/Cards/WeakObject.h>

#include <ApplicationFramework/Classes/TControlKindsUnit.h>
#include <ApplicationFramework/Classes/TControlUnit.h>

#include <QPointer>
#include <QTextEdit>

namespace brindlet {

class TTaskPane;

// The method names the nibs' controls call: every control's change, and the
// button that shows the row elsewhere.
inline constexpr const char* kTaskPaneValueChangedMethod = "valueChanged";
inline constexpr const char* kTaskPaneViewExternallyMethod = "viewExternally";

class TTaskPaneController : public TObject {
    BRINDLET_CLASS(TTaskPaneController, TObject)

public:
    // The row; nil once it went.
    TTaskProtocol* GetTask() const { return task_.Get(); }
    TTaskPane* GetPane() const { return pane_; }
    void SetTask(TTaskProtocol* task) { task_.Reset(task); }
    void SetPane(TTaskPane* pane) { pane_ = pane; }

    // The size of the pane's content.
    virtual CGSize GetViewSize();
    // Loads the row's values into the controls.
    virtual void AwakeFromNib() {}
    // After the pane stands beside its row.
    virtual void PaneLoaded() {}
    // A control changed; nil when the pane closes and writes its values.
    virtual void ValueChanged(TControl* sender);
    // The pane's button that shows the row elsewhere; nothing here.
    virtual void ViewExternally() {}
    // The pane closes: the values are written once more, unless the row
    // went.
    void Commit();

protected:
    TTaskPaneController() = default;

    // The pane's control named `name`; nil when it has none.
    TControl* Outlet(const char* name) const;
    TMenuControl* MenuOutlet(const char* name) const;
    // The index of a pop-up's item (0 for the first), and choosing one.
    static SInt32 IndexOf(TMenuControl* menu);
    static void SelectIndex(TMenuControl* menu, SInt32 index);
    static bool IsChecked(TControl* box);

private:
    TWeakObject<TTaskProtocol> task_;
    TTaskPane* pane_ = nullptr;
};

class TTaskPane : public TContextualWindowPane {
    BRINDLET_CLASS(TTaskPane, TContextualWindowPane)

public:
    // The pane of the nib `nibName` over the canvas of the row's card, run
    // by `controller` (retained), its arrow at the row. Nil when the nib,
    // the card or its canvas is missing.
    static TTaskPane* Create(TTaskPaneController* controller, const char* nibName, TTaskProtocol* task);
    // The same with a controller of the class named `controllerClass`.
    static TTaskPane* OpenForTask(TTaskProtocol* task, const char* controllerClass, const char* nibName);
    // Closes the open task pane when it edits `task` or a row below it.
    static void CloseForTask(TTaskProtocol* task);

    void Initialize() override;
    void Deallocate() override;
    // Writes the values (while the row lives), then closes.
    void Close() override;

    TTaskProtocol* GetTask() const { return task_.Get(); }
    TTaskPaneController* GetController() const { return controller_; }
    void HandleValueChanged(TTypeDictionary* parameters);
    void HandleViewExternally(TTypeDictionary* parameters);

protected:
    TTaskPane() = default;

private:
    TWeakObject<TTaskProtocol> task_;
    TTaskPaneController* controller_ = nullptr;  // retained
    bool closing_ = false;
};

// The date pane: due date, date style, reminder, repeat, relative date and
// the calendar look. The pop-ups' item indices are the values the row
// stores (separators stand at the indices no value has).
class TDatePickerController : public TTaskPaneController {
    BRINDLET_CLASS(TDatePickerController, TTaskPaneController)

public:
    static constexpr CGSize kTextFieldPaneSize = {196, 184};
    static constexpr CGSize kCalendarPaneSize = {313, 309};

    void AwakeFromNib() override;
    void PaneLoaded() override;
    void ValueChanged(TControl* sender) override;

    // Item 0 of the style pop-up (date only) only while no reminder is set.
    void UpdateDateFormat();
    // The picker's elements from the row's date style.
    void UpdateDatePicker();
    // The calendar look or the text field look, and the pane's size.
    void UpdateCalendarMode();

    TDatePickerView* GetPicker() const { return picker_; }

protected:
    TDatePickerController() = default;

private:
    void LayOut(bool calendar);

    QPointer<TDatePickerView> picker_;
};

// The info pane: bold, italic, underline, strikethrough, priority, status
// and notes (rich text with pictures).
class TTaskInfoController : public TTaskPaneController {
    BRINDLET_CLASS(TTaskInfoController, TTaskPaneController)

public:
    void AwakeFromNib() override;
    void ValueChanged(TControl* sender) override;

    QTextEdit* GetNotesView() const { return notes_; }

protected:
    TTaskInfoController() = default;

private:
    QPointer<QTextEdit> notes_;
};

class TCalendarInfoController;

// The info pane of a calendar row: the event's location, start and end,
// all-day flag, web address and notes, the row's date style and relative
// flag (the values of the calendar floor's TCalendarInfoController, which
// the calendar rows name for their pane), and the button that shows the
// event in the calendar program.
class TCalendarInfoPaneController : public TTaskPaneController {
    BRINDLET_CLASS(TCalendarInfoPaneController, TTaskPaneController)

public:
    void Deallocate() override;
    void AwakeFromNib() override;
    void ValueChanged(TControl* sender) override;
    void ViewExternally() override;

    TCalendarInfoController* GetInfo() const { return info_; }
    TDatePickerView* GetStartPicker() const { return start_; }
    TDatePickerView* GetEndPicker() const { return end_; }

protected:
    TCalendarInfoPaneController() = default;

private:
    TDatePickerView* MakePicker(const char* holder);
    void UpdatePickers();

    TCalendarInfoController* info_ = nullptr;  // retained
    QPointer<TDatePickerView> start_;
    QPointer<TDatePickerView> end_;
    QPointer<QTextEdit> notes_;
};

void InitializeUTaskPaneUnit();

}  // namespace brindlet
