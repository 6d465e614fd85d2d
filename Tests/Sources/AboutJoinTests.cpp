// The About window, and the offer to join the mailing list against a local
// HTTP server: what reaches the list's script, how its answers are taken,
// an answer that never comes, and the desktop window's offer at start-up.
#include "BrindletTestSupport.h"

#include <Sources/Interface/UAboutWindow.h>
#include <Sources/Interface/UJoinMailList.h>

#include <Shared/CommandLine.h>

#include <ApplicationFramework/Classes/TControlKindsUnit.h>

#include <AppKit/CFUserNotification.h>
#include <CGTestSupport.h>
#include <CoreFoundation/CFRef.h>
#include <CoreGraphics/CGImageQt.h>
#include <HIToolbox/HIToolboxTesting.h>
#include <HIToolbox/Nibs.h>
#include <LocalHTTPServer.h>
#include <Support/Clock.h>

#include <QTcpServer>
#include <QUrl>

#include <map>
#include <memory>

namespace {

using brindlet::NSJoinListWindowController;

std::map<std::string, std::string> QueryOf(const std::string& path)
{
    std::map<std::string, std::string> items;
    const size_t start = path.find('?');
    if (start == std::string::npos)
        return items;
    // As the list's script reads it: "+" is a blank, the rest percent-decoded.
    for (const QByteArray& pair : QByteArray::fromStdString(path.substr(start + 1)).split('&')) {
        QByteArray key = pair.left(pair.indexOf('=')), value = pair.mid(pair.indexOf('=') + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        items[QUrl::fromPercentEncoding(key).toStdString()] = QUrl::fromPercentEncoding(value).toStdString();
    }
    return items;
}

class JoinTest : public testing::Test {
protected:
    void SetUp() override
    {
        application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
        SetScript(server_.URL("/lists/LCsub.php"));
    }
    void TearDown() override
    {
        if (NSJoinListWindowController* open = brindlet::OpenJoinMailingList())
            open->Remove();
        RunLoopFor(0.05);
        application_->Release();
    }

    static void SetScript(const std::string& address)
    {
        CFRef<CFStringRef> text(CFStringCreateWithUTF8(address));
        TApplication::Prefs()->SetTypeValue(brindlet::kMailingListScriptKey, text.get());
    }
    NSJoinListWindowController* Offer()
    {
        window_ = brindlet::ShowJoinMailingList();
        EXPECT_NE(window_, nullptr);
        return window_;
    }
    void Type(const char* field, const std::string& text)
    {
        auto* control = dynamic_cast<TControl*>(window_->FindControl(field));
        ASSERT_NE(control, nullptr) << field;
        CFRef<CFStringRef> value(CFStringCreateWithUTF8(text));
        control->SetText(value.get());
    }
    void Press(const char* button)
    {
        HIRect frame{};
        HIViewRef view = window_->GetOutlet(button);
        ASSERT_NE(view, nullptr) << button;
        HIViewGetFrame(view, &frame);
        HIViewConvertRect(&frame, HIViewGetSuperview(view), nullptr);
        TestClick(window_->GetWindowRef(), HIPoint{CGRectGetMidX(frame), CGRectGetMidY(frame)});
    }
    bool Busy()
    {
        return !HIViewIsEnabled(window_->GetOutlet("joinButton"), nullptr) &&
               !HIViewIsEnabled(window_->GetOutlet("notNowButton"), nullptr) &&
               HIViewIsVisible(window_->GetOutlet("progress"));
    }
    bool Idle()
    {
        return HIViewIsEnabled(window_->GetOutlet("joinButton"), nullptr) &&
               HIViewIsEnabled(window_->GetOutlet("notNowButton"), nullptr) &&
               !HIViewIsVisible(window_->GetOutlet("progress"));
    }
    static bool Joined() { return TApplication::Prefs()->GetBooleanValue(brindlet::kRequestJoinMailListKey); }

    BrindletScope scope_;
    CFUserNotificationScript alerts_;
    LocalHTTPServer server_;
    TApplication* application_ = nullptr;
    NSJoinListWindowController* window_ = nullptr;
};

}  // namespace

TEST_F(JoinTest, TheScriptGetsTheAddressAndTheNameExactlyAndItsAnswerDecides)
{
    struct Row {
        const char* what;
        std::string name;
        std::string email;
        CannedResponse answer;
        bool joins;
    };
    CannedResponse zero;
    zero.body = "0";
    CannedResponse zeroThenMore = zero;
    zeroThenMore.body = "0 (already subscribed)";
    zeroThenMore.pieces = {1};
    CannedResponse serverError = zero;
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    CannedResponse nothing;
    const Row rows[] = {
        {"a name of every kind of character", "R&D #1 \u00fc", "a+b@example.org", zero, true},
        {"no name", "", "someone@example.org", zero, true},
        {"\"0\" and then more", "Ann", "ann@example.org", zeroThenMore, false},
        {"a status that is no success", "Ann", "ann@example.org", serverError, false},
        {"an empty answer", "Ann", "ann@example.org", nothing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TApplication::Prefs()->SetBooleanValue(brindlet::kRequestJoinMailListKey, false);
        server_.Route("/lists/LCsub.php", row.answer);
        const size_t sent = server_.Requests().size();
        const size_t told = alerts_.Alerts().size();
        ASSERT_NE(Offer(), nullptr);
        Type("nameField", row.name);
        Type("emailField", row.email);
        Press("joinButton");
        EXPECT_TRUE(Busy());
        ASSERT_TRUE(RunLoopUntil([&] { return alerts_.Alerts().size() > told; }));

        ASSERT_EQ(server_.Requests().size(), sent + 1);
        const auto query = QueryOf(server_.Requests().back().path);
        EXPECT_EQ(query.at("pwd"), "wexa");
        EXPECT_EQ(query.at("email"), row.email);
        if (row.name.empty()) {
            EXPECT_EQ(query.count("attribute1"), 0u);
        } else {
            EXPECT_EQ(query.at("attribute1"), row.name);
        }
        EXPECT_EQ(Joined(), row.joins);
        const std::string message = alerts_.Alerts().back().message;
        if (row.joins) {
            EXPECT_EQ(message.rfind("You have subscribed to the list!", 0), 0u) << message;
            ASSERT_TRUE(RunLoopUntil([] { return brindlet::OpenJoinMailingList() == nullptr; }))
                << "the window closes once the alert is dismissed";
        } else {
            EXPECT_EQ(message, "There was an error joining. Please try again.");
            EXPECT_TRUE(Idle()) << "the user may try again";
            EXPECT_EQ(brindlet::OpenJoinMailingList(), window_);
            window_->Remove();
        }
    }
}

TEST_F(JoinTest, NothingIsSentWithoutAnAddressOrAScriptAndNotNowDeclines)
{
    ASSERT_NE(Offer(), nullptr);
    Type("emailField", "  ");
    Press("joinButton");
    ASSERT_EQ(alerts_.Alerts().size(), 1u);
    EXPECT_EQ(alerts_.Alerts()[0].message, "Please enter a valid email address.");

    SetScript("not an address");
    Type("emailField", "ann@example.org");
    Press("joinButton");
    ASSERT_EQ(alerts_.Alerts().size(), 2u);
    EXPECT_EQ(alerts_.Alerts()[1].header, "Warning");
    EXPECT_EQ(alerts_.Alerts()[1].message, "The address of the mailing list is not valid: not an address");
    EXPECT_TRUE(Idle());
    RunLoopFor(0.2);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_FALSE(Joined());

    Press("notNowButton");
    TestRunUntilIdle();
    EXPECT_TRUE(Joined());
    EXPECT_EQ(brindlet::OpenJoinMailingList(), nullptr);
}

TEST_F(JoinTest, AnAnswerThatNeverComesFailsAfterThirtySeconds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    SetScript("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/lists/LCsub.php");
    Clock::Fake clock(1.9e9);
    ASSERT_NE(Offer(), nullptr);
    Type("emailField", "ann@example.org");
    Press("joinButton");
    ASSERT_TRUE(RunLoopUntil([&] { return silent.hasPendingConnections(); }));

    clock.Advance(29);
    FireDueEventLoopTimers(GetMainEventLoop());
    EXPECT_TRUE(alerts_.Alerts().empty());
    EXPECT_TRUE(Busy());

    clock.Advance(1.5);
    FireDueEventLoopTimers(GetMainEventLoop());
    ASSERT_EQ(alerts_.Alerts().size(), 1u);
    EXPECT_EQ(alerts_.Alerts()[0].message, "There was an error joining. Please try again.");
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(window_->GetServerController()->IsSending());
    EXPECT_FALSE(Joined());

    // Closed while it waits: the request ends with the window, and its time
    // limit tells nobody.
    Press("joinButton");
    EXPECT_TRUE(Busy());
    window_->Remove();
    window_ = nullptr;
    clock.Advance(31);
    FireDueEventLoopTimers(GetMainEventLoop());
    RunLoopFor(0.1);
    EXPECT_EQ(alerts_.Alerts().size(), 1u);
}

TEST_F(JoinTest, TheDesktopWindowOffersToJoinUntilTheUserAnswered)
{
    application_->Release();
    application_ = nullptr;
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "not answered yet");
        scope_.WritePreferences("<key>user.preferences.version</key><integer>8</integer>"
                                "<key>user.title-font-family</key><string>DejaVu Sans</string>"
                                "<key>user.list-font-family</key><string>DejaVu Sans</string>"
                                "<key>user.tab-font-family</key><string>DejaVu Sans</string>"
                                "<key>user.PHPList.MailingListScriptURL</key><string>" +
                                server_.URL("/lists/LCsub.php") +
                                "</string><key>user.PHPList.RequestJoinMailList</key>" +
                                (answered ? "<true/>" : "<false/>"));
        {
            StartedBrindlet brindlet;
            ASSERT_EQ(brindlet.Status(), 0);
            EXPECT_EQ(brindlet::OpenJoinMailingList() != nullptr, !answered);
            RunLoopFor(0.2);
            EXPECT_TRUE(server_.Requests().empty()) << "nothing is sent unless the user asks";
            if (NSJoinListWindowController* open = brindlet::OpenJoinMailingList())
                open->Remove();
        }
    }
    application_ = TApplication::Create<TApplication>(kBrindletSignature, BrindletBundleIdentifier());
}

TEST_F(JoinTest, TheAboutWindowShowsTheVersionAndTheCredits)
{
    brindlet::TAboutWindow* about = brindlet::ShowAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(brindlet::ShowAbout(), about) << "one at a time";
    ASSERT_NE(about->GetVersion(), nullptr);
    EXPECT_EQ(about->GetVersion()->GetText().ToString(), std::string(BrindletVersion()));
    ASSERT_NE(about->GetTextView(), nullptr);
    CFRef<CFStringRef> credits(about->GetTextView()->CopyText());
    ASSERT_TRUE(credits);
    EXPECT_EQ(CFStringToUTF8(credits.get()).rfind("Brindlet\n", 0), 0u) << CFStringToUTF8(credits.get());

    // The look, with a version that does not change with the build.
    about->GetVersion()->SetText(CFSTR("1.0"));
    TestRunUntilIdle();
    CFRef<CGImageRef> image(IBCopyWindowImage(about->GetWindowRef()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(MatchesGolden(CGImageGetQImage(image.get()), "Preferences/about.png"));
    about->Remove();
}
