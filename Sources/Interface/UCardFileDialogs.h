// The file dialogs of single cards crossing the sheet's boundary: the Open
// dialog that shows only sheets and card files, and the Save dialog of
// "Export Card", which writes the card's text where the user chose.
#pragma once

#include <ApplicationFramework/Classes/TNavDialogsUnit.h>

#include <string>

namespace brindlet {

class TOpenDialog : public TNavDialogs {
    BRINDLET_CLASS(TOpenDialog, TNavDialogs)

public:
    static TOpenDialog* Create() { return CreateInstance<TOpenDialog>(); }
    // Sheets ("brproj") and card files ("brcard") only, by the extension.
    bool HandleFilterDocument(const FSRef& item) override;

protected:
    TOpenDialog() = default;
};

class TExportCardDialog : public TNavDialogs {
    BRINDLET_CLASS(TExportCardDialog, TNavDialogs)

public:
    static TExportCardDialog* Create() { return CreateInstance<TExportCardDialog>(); }
    void Deallocate() override;
    // A copy of the text to write (nil writes an empty file).
    void SetText(CFStringRef text);
    // Writes the text as UTF-8 into `name` in `folder`, atomically: the
    // file holds its old contents or the whole text, whatever happens on
    // the way. A failure is told in an alert, and nothing is retried.
    void HandleNewFile(const FSRef& folder, CFStringRef name) override;
    // The same, answering 0 or an errno value, and the path it wrote.
    int WriteText(const FSRef& folder, CFStringRef name, std::string& path);

protected:
    TExportCardDialog() = default;

private:
    CFStringRef text_ = nullptr;
};

}  // namespace brindlet
