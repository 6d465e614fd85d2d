#include "UTaskPane.h"

#include "UAlertPane.h"

#include <Sources/Tasks/UTask.h>

#include <Units/Classes/TObjectRef.h>

#include <Support/Diagnostics.h>

#include <string>
#include <string_view>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TTaskPaneController, TObject)
BRINDLET_DEFINE_CLASS(TTaskPane, TContextualWindowPane)

// ---- controllers ----

CGSize TTaskPaneController::GetViewSize()
{
    if (pane_ == nullptr)
        return CGSizeZero;
    const CGRect bounds = pane_->GetBounds();
    return CGSizeMake(std::max<CGFloat>(0, bounds.size.width - 2 * kFloatingPaneMargin),
                      std::max<CGFloat>(0, bounds.size.height - 2 * kFloatingPaneMargin));
}

void TTaskPaneController::ValueChanged(TControl*) {}

void TTaskPaneController::Commit()
{
    if (GetTask() != nullptr)
        ValueChanged(nullptr);
}

TControl* TTaskPaneController::Outlet(const char* name) const
{
    return pane_ != nullptr ? dynamic_cast<TControl*>(pane_->FindControl(ShortString(name))) : nullptr;
}

TMenuControl* TTaskPaneController::MenuOutlet(const char* name) const
{
    return dynamic_cast<TMenuControl*>(Outlet(name));
}

SInt32 TTaskPaneController::IndexOf(TMenuControl* menu)
{
    return menu != nullptr ? std::max<SInt32>(0, menu->GetValue() - 1) : 0;
}

void TTaskPaneController::SelectIndex(TMenuControl* menu, SInt32 index)
{
    if (menu != nullptr)
        menu->SetValue(UInt32(index + 1));
}

bool TTaskPaneController::IsChecked(TControl* box)
{
    return box != nullptr && box->GetValue() == 1;
}

// ---- the pane ----

TTaskPane* TTaskPane::Create(TTaskPaneController* controller, const char* nibName, TTaskProtocol* task)
{
    TCardProtocol* card = task != nullptr ? task->GetOwner() : nullptr;
    auto* canvas = card != nullptr ? dynamic_cast<TSpriteCanvas*>(card->GetCanvas()) : nullptr;
    IBNibRef nib = GetSharedNib(nibName);
    if (controller == nullptr || canvas == nullptr || nib == nullptr)
        return nullptr;
    TTaskPane* pane = Make<TTaskPane>("Window", nib, CGPointZero, canvas);
    if (pane->GetView() == nullptr) {
        pane->Close();
        return nullptr;
    }
    pane->task_.Reset(task);
    controller->Retain();
    pane->controller_ = controller;
    controller->SetTask(task);
    controller->SetPane(pane);
    pane->SetViewSize(controller->GetViewSize());
    // The arrow points at the row, which the card holds in its own
    // coordinates.
    pane->SetTargetFrame(card->ConvertRectToCanvas(task->GetSelectionFrame()));
    pane->AlignWithTarget();
    controller->AwakeFromNib();
    controller->PaneLoaded();
    return pane;
}

namespace {

// The calendar rows name the values their pane shows (the calendar floor's
// own class); the controller of that pane is this unit's.
const char* PaneControllerClass(const char* name)
{
    return std::string_view(name) == "TCalendarInfoController" ? "TCalendarInfoPaneController" : name;
}

}  // namespace

TTaskPane* TTaskPane::OpenForTask(TTaskProtocol* task, const char* controllerClass, const char* nibName)
{
    controllerClass = PaneControllerClass(controllerClass);
    const ClassInfo* info = FindClass(ShortString(controllerClass));
    if (info == nullptr || !info->InheritsFrom(TTaskPaneController::StaticClass())) {
        Diagnostics::WriteLine(std::string("Warning: No task pane controller of the class ") + controllerClass + ".");
        return nullptr;
    }
    TObject* object = info->allocate();
    object->RequestInitialization();
    const auto controller = TObjectRef<TTaskPaneController>::Adopt(static_cast<TTaskPaneController*>(object));
    return Create(controller.get(), nibName, task);
}

void TTaskPane::CloseForTask(TTaskProtocol* task)
{
    auto* pane = dynamic_cast<TTaskPane*>(TContextualWindowPane::SharedWindow());
    if (pane == nullptr || task == nullptr)
        return;
    TTaskProtocol* edited = pane->GetTask();
    bool concerned = edited == task || edited == nullptr;
    for (TTask* row = dynamic_cast<TTask*>(edited); row != nullptr && !concerned; row = row->GetParent())
        concerned = row == task;
    if (concerned)
        pane->Close();
}

void TTaskPane::Initialize()
{
    Inherited::Initialize();
    SetHasArrows(true);
    RegisterMethod(kTaskPaneValueChangedMethod, BRINDLET_METHOD(TTaskPane, HandleValueChanged));
    RegisterMethod(kTaskPaneViewExternallyMethod, BRINDLET_METHOD(TTaskPane, HandleViewExternally));
}

void TTaskPane::HandleViewExternally(TTypeDictionary*)
{
    if (controller_ != nullptr && !closing_)
        TObjectRef<TTaskPaneController>::Retain(controller_)->ViewExternally();
}

void TTaskPane::Deallocate()
{
    // A pane freed without closing (its window went) writes what it can
    // still read.
    ControlRef view = GetView();
    if (!closing_ && controller_ != nullptr && view != nullptr && IsValidControlHandle(view)) {
        closing_ = true;
        controller_->Commit();
    }
    if (controller_ != nullptr)
        controller_->SetPane(nullptr);
    ReleaseObject(controller_);
    Inherited::Deallocate();
}

void TTaskPane::Close()
{
    if (closing_)
        return;
    closing_ = true;
    const auto hold = TObjectRef<TTaskPane>::Retain(this);
    if (controller_ != nullptr) {
        try {
            controller_->Commit();
        } catch (...) {
            Diagnostics::ReportException(std::string(ClassName()) + ".Close");
        }
    }
    Inherited::Close();
}

void TTaskPane::HandleValueChanged(TTypeDictionary* parameters)
{
    // Only what the user does: the controller setting its controls, and the
    // first of the two runs a check box's click makes (for its new value),
    // come without "user".
    if (controller_ == nullptr || closing_ || parameters == nullptr || !parameters->GetBooleanValue("user"))
        return;
    TObject* sender = nullptr;
    parameters->GetDataValue("control", &sender, sizeof sender);
    auto* control = TObject::IsLiveObject(sender) ? dynamic_cast<TControl*>(sender) : nullptr;
    const auto hold = TObjectRef<TTaskPaneController>::Retain(controller_);
    controller_->ValueChanged(control);
}

// ---- the unit ----

namespace {

void OpenTaskPaneProc(TTaskProtocol* task, const char* controllerClass, const char* nibName)
{
    TTaskPane::OpenForTask(task, controllerClass, nibName);
}

void TaskLeavingProc(TTaskProtocol* task)
{
    TTaskPane::CloseForTask(task);
}

}  // namespace

void InitializeUTaskPaneUnit()
{
    static bool initialized = false;
    if (initialized)
        return;
    initialized = true;
    RegisterClass(TTaskPane::StaticClass());
    RegisterClass(TTaskPaneController::StaticClass());
    RegisterClass(TDatePickerController::StaticClass());
    RegisterClass(TTaskInfoController::StaticClass());
    RegisterClass(TCalendarInfoPaneController::StaticClass());
    CardServices::SetTaskPaneProc(&OpenTaskPaneProc);
    CardServices::SetTaskLeavingProc(&TaskLeavingProc);
}

}  // namespace brindlet
