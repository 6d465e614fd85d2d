// A row this version of the program cannot show as what it is: its class is
// one a later version made, or its archive holds values its class cannot
// read whole. It keeps the archive exactly as the sheet held it, children
// and all, at its place among its siblings, and writes it back unchanged at
// every save. In the outline it is a plain row showing the archive's
// "text" (or nothing), so the user sees that something is there; it cannot
// be edited, ticked or given rows, and its own values never change. Once
// the class exists (and the archive reads), the same archive loads as the
// real row.
#pragma once

#include <Sources/Tasks/UTask.h>

namespace brindlet {

class TKeptTask : public TTask {
    BRINDLET_CLASS(TKeptTask, TTask)

public:
    // `archive` is the value of the parent's child list as read (normally a
    // dictionary); the row is shown by `owner`.
    static TKeptTask* Create(CFPropertyListRef archive, TCardProtocol* owner);

    void Deallocate() override;
    void CopyInstanceVariables(TObject* source) override;
    // The kept entries and nothing else.
    void EncodeData(TArchiver* archiver) override;
    // The kept value itself, whatever its kind.
    void ArchiveObject(TArchiver* archiver) override;

    // Only moves of the row itself (indenting) are done; every command that
    // would change a value is left to others.
    void ProcessCommand(const HICommandExtended& command, EventRef event, OSStatus& status) override;
    Boolean IsEditable() override { return false; }
    Boolean AllowsIndenting() override { return false; }
    Boolean AllowsEditingText() override { return false; }
    Boolean AcceptDrag(SInt32 tracking, TDrag* drag) override;
    void ToggleIsContainer() override {}
    void EditDate() override {}
    void EditInfo() override {}
    // Nothing to tick or open: the row shows its text alone.
    CGImageRef GetButtonImage() override { return nullptr; }

    // Borrowed.
    CFPropertyListRef GetArchive() const { return archive_; }

protected:
    TKeptTask() = default;

private:
    CFPropertyListRef archive_ = nullptr;
};

}  // namespace brindlet
