// The info pane's controller: the row's text styles, priority, status and
// notes.
#include "UTaskPane.h"

#include <Sources/Tasks/UTask.h>

#include <CoreFoundation/CFRef.h>
#include <HIToolbox/HostedViews.h>
#include <RichText/RTFTextDocument.h>

#include <QTextDocument>
#include <QTextEdit>

namespace brindlet {

BRINDLET_DEFINE_CLASS(TTaskInfoController, TTaskPaneController)

namespace {

constexpr const char* kBold = "styleBold";
constexpr const char* kItalic = "styleItalic";
constexpr const char* kUnderline = "styleUnderline";
constexpr const char* kStrikethrough = "styleStrikethrough";
constexpr const char* kPriority = "priority";
constexpr const char* kStatus = "status";
constexpr const char* kNotes = "notes";

// A priority or status shown as its pop-up item: the stored value less one,
// a value below 1 (none) showing the first item.
SInt32 ItemOfValue(SInt32 value)
{
    return std::max<SInt32>(value, 1) - 1;
}

// And back: the first item (and the separator after it) store none.
SInt32 ValueOfItem(SInt32 index)
{
    return index >= 1 ? index + 1 : 0;
}

}  // namespace

void TTaskInfoController::AwakeFromNib()
{
    TTaskProtocol* task = GetTask();
    if (task == nullptr)
        return;
    const TaskStyleInfo style = task->GetStyle();
    const std::pair<const char*, bool> flags[] = {{kBold, style.bold},
                                                  {kItalic, style.italic},
                                                  {kUnderline, style.underline},
                                                  {kStrikethrough, style.strikethrough}};
    for (const auto& [name, on] : flags) {
        if (TControl* box = Outlet(name))
            box->SetValue(on ? 1 : 0);
    }
    if (TMenuControl* priority = MenuOutlet(kPriority)) {
        SelectIndex(priority, ItemOfValue(style.priority));
        // Items 2 to 6 are the priorities 3 (highest) to 7 (lowest), with
        // the rows' flags.
        for (SInt32 flag = 0; flag < 5; ++flag)
            priority->SetItemImage(MenuItemIndex(flag + 3), GetTaskFlagImage(flag));
    }
    if (TMenuControl* status = MenuOutlet(kStatus)) {
        SelectIndex(status, ItemOfValue(style.status));
        for (SInt32 image = 0; image < 3; ++image)
            status->SetItemImage(MenuItemIndex(image + 3), GetTaskStatusImage(image));
    }
    if (TControl* view = Outlet(kNotes))
        notes_ = qobject_cast<QTextEdit*>(HIViewGetHostedWidget(view->GetHIView()));
    if (notes_ != nullptr) {
        if (CFDataRef notes = task->GetNotes())
            RTFDReadTextDocument(CFDataGetBytePtr(notes), size_t(CFDataGetLength(notes)), *notes_->document());
    }
}

void TTaskInfoController::ValueChanged(TControl*)
{
    TTaskProtocol* task = GetTask();
    if (task == nullptr)
        return;
    TaskStyleInfo style = task->GetStyle();
    style.priority = ValueOfItem(IndexOf(MenuOutlet(kPriority)));
    style.status = ValueOfItem(IndexOf(MenuOutlet(kStatus)));
    style.bold = IsChecked(Outlet(kBold));
    style.italic = IsChecked(Outlet(kItalic));
    style.underline = IsChecked(Outlet(kUnderline));
    style.strikethrough = IsChecked(Outlet(kStrikethrough));
    task->SetStyle(style);
    if (notes_ != nullptr) {
        // Notes cleared to nothing are no notes, not an empty document.
        CFRef<CFDataRef> notes;
        if (!notes_->document()->isEmpty()) {
            const QByteArray rtfd = RTFDWriteTextDocument(*notes_->document());
            notes.Reset(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(rtfd.constData()), rtfd.size()));
        }
        task->SetNotes(notes.get());
    }
    task->Modify();
    task->Update();
}

}  // namespace brindlet
