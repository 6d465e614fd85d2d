#pragma once

// A session's text field over a canvas in a real (offscreen) window, with
// keys typed through the window system and the menu's text commands: what
// the tests of the field's spelling and panels share.

#include "SpriteTestSupport.h"

#include <SpriteEngine/Additions/SCTextField.h>

#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/MacWindows.h>
#include <Units/Utilities/CarbonUtilities.h>

#include <QTextCursor>

#include <string>
#include <vector>

class CanvasTextFixture : public SpriteFixture {
protected:
    void SetUp() override
    {
        SpriteFixture::SetUp();
        const Rect bounds = {100, 100, 300, 500};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &bounds, &window_), noErr);
        HIViewRef content = nullptr;
        HIViewFindByID(HIViewGetRoot(window_), kHIViewWindowContentID, &content);
        const HIRect frame = CGRectMake(0, 0, 400, 200);
        HIViewCreatePlain(&frame, &canvasView_);
        HIViewAddSubview(content, canvasView_);
        CFRelease(canvasView_);
        canvas_.Reset(TProbeCanvas::Create({400, 200}, 0));
        canvas_->SetView(canvasView_);
        ShowWindow(window_);
        TestActivateWindow(window_);
    }
    void TearDown() override
    {
        TEditSession::StopEditing();
        canvas_.Reset();
        DisposeWindow(window_);
        TestRunUntilIdle(0.2);
        SpriteFixture::TearDown();
    }

    // A session on the text, checking as it goes, in US English; the
    // caret after the text.
    TCanvasTextView* Start(const char* text, bool correct = false)
    {
        CFStringRef string = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
        TEditSession::StartEditing(string, nullptr, CGRectMake(10, 10, 360, 120), kEditOptionScrollable, canvas_.get());
        CFRelease(string);
        TCanvasTextView* view = TEditSession::SharedTextView();
        view->setSpellingLanguage(QStringLiteral("en_US"));
        view->setContinuousSpellCheckingEnabled(true);
        view->setAutomaticSpellingCorrectionEnabled(correct);
        view->spellingHighlighter()->finishPendingChecks();
        TestRunUntilIdle(0.1);
        return view;
    }
    static std::string Text(TCanvasTextView* view) { return view->toPlainText().toStdString(); }
    static std::string Selected(TCanvasTextView* view) { return view->textCursor().selectedText().toStdString(); }
    static std::vector<std::string> Marked(TCanvasTextView* view)
    {
        view->spellingHighlighter()->finishPendingChecks();
        const QString text = view->document()->toPlainText();
        std::vector<std::string> words;
        for (const NSRange& range : view->spellingHighlighter()->markedRanges())
            words.push_back(text.mid(qsizetype(range.location), qsizetype(range.length)).toStdString());
        return words;
    }
    void Type(const char* text)
    {
        for (const char* c = text; *c != '\0'; ++c) {
            const Qt::Key key = *c == ' '   ? Qt::Key_Space
                                : *c == '.' ? Qt::Key_Period
                                            : Qt::Key(Qt::Key_A + (*c - 'a'));
            TestKeyClick(window_, key);
        }
        TestRunUntilIdle(0.05);
    }
    static void Command(const char (&code)[5])
    {
        HICommand command{};
        command.commandID = FourCC(code);
        OSStatus result = eventNotHandledErr;
        TEditSession::ProcessCommand(command, result);
        EXPECT_EQ(result, noErr) << code;
    }

    WindowRef window_ = nullptr;
    HIViewRef canvasView_ = nullptr;
    TObjectRef<TProbeCanvas> canvas_;
};
