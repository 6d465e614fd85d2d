// The About window: the window "About" of the nib of that name, with the
// program's icon and name, its version as the build gives it, and the
// credits (the bundle's "credits.rtf", through the rich-text reader).
#pragma once

#include <ApplicationFramework/Classes/TWindowUnit.h>

class TControl;
class TTextViewControl;

namespace brindlet {

// "CFBundleVersion" of the main bundle's information, or the version the
// program was built as when the bundle does not say.
ShortString GetBundleVersion();

class TAboutWindow : public TWindow {
    BRINDLET_CLASS(TAboutWindow, TWindow)

public:
    // The window, centred and shown; nil, with a warning line, when the nib
    // cannot make it. The window owns the object: closing it releases it.
    static TAboutWindow* Create();

    void Initialize() override;
    void Deallocate() override;

    TTextViewControl* GetTextView() const { return textView_; }
    TControl* GetVersion() const { return version_; }

protected:
    TAboutWindow() = default;

private:
    TTextViewControl* textView_ = nullptr;  // not retained: the view tree owns it
    TControl* version_ = nullptr;           // not retained
};

// Opens the About window, or brings the open one to the front.
TAboutWindow* ShowAbout();

}  // namespace brindlet
