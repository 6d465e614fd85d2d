// Folder notifications over inotify: what a subscription is told, how often,
// and the arguments it refuses.
#include <CoreServices/CoreServices.h>
#include <FileFixtures.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

void EnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "FolderNotificationsTests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

struct Calls {
    int count = 0;
    FNMessage message = 0;
    FNSubscriptionRef unsubscribeOnCall = nullptr;
};

void Count(FNMessage message, OptionBits, void* refcon, FNSubscriptionRef)
{
    auto* calls = static_cast<Calls*>(refcon);
    ++calls->count;
    calls->message = message;
    if (calls->unsubscribeOnCall != nullptr) {
        FNUnsubscribe(calls->unsubscribeOnCall);
        calls->unsubscribeOnCall = nullptr;
    }
}

// Runs the loop for `milliseconds`, or until `done`.
bool RunEvents(
    int milliseconds, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
    }
    return done();
}

}  // namespace

TEST(FolderNotifications, ChangesInTheFolderAreToldOncePerPassOfTheLoop)
{
    EnsureCoreApplication();
    ScratchFolder folder;
    folder.MakeFolder("watched");
    const FSRef watched = folder.Ref("watched");
    Calls calls, other;
    FNSubscriptionRef subscription = nullptr, second = nullptr;
    ASSERT_EQ(FNSubscribe(&watched, NewFNSubscriptionUPP(Count), &calls, kFNNoImplicitAllSubscription, &subscription),
              noErr);
    ASSERT_EQ(FNSubscribe(&watched, NewFNSubscriptionUPP(Count), &other, 0, &second), noErr);

    // Written, renamed, removed at once: one call each.
    folder.Write("watched/.a.tmp", "x");
    std::filesystem::rename(folder / "watched/.a.tmp", folder / "watched/a.brproj");
    std::filesystem::remove(folder / "watched/a.brproj");
    EXPECT_TRUE(RunEvents(2000, [&] { return calls.count > 0 && other.count > 0; }));
    RunEvents(100);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(other.count, 1);
    EXPECT_EQ(calls.message, kFNDirectoryModifiedMessage);

    // Ended, even from inside a callback: no further calls, and the other
    // subscription to the folder goes on.
    calls.unsubscribeOnCall = subscription;
    folder.Write("watched/b", "x");
    EXPECT_TRUE(RunEvents(2000, [&] { return other.count == 2; }));
    EXPECT_EQ(calls.count, 2);
    folder.Write("watched/c", "x");
    EXPECT_TRUE(RunEvents(2000, [&] { return other.count == 3; }));
    EXPECT_EQ(calls.count, 2);
    EXPECT_EQ(FNUnsubscribe(subscription), paramErr) << "ended already";

    // A change in a subfolder is not the folder's; the folder removed is.
    folder.MakeFolder("watched/sub");
    EXPECT_TRUE(RunEvents(2000, [&] { return other.count == 4; }));
    folder.Write("watched/sub/d", "x");
    RunEvents(200);
    EXPECT_EQ(other.count, 4);
    std::filesystem::remove_all(folder / "watched");
    EXPECT_TRUE(RunEvents(2000, [&] { return other.count > 4; }));
    EXPECT_EQ(FNUnsubscribe(second), noErr);
}

TEST(FolderNotifications, WhatIsNoFolderIsRefusedAndTheOutputIsLeftAlone)
{
    EnsureCoreApplication();
    ScratchFolder folder;
    folder.Write("file", "x");
    const FSRef file = folder.Ref("file");
    const FSRef none{};
    const FSRef here = folder.Ref();
    Calls calls;
    const struct {
        const char* name;
        const FSRef* ref;
        FNSubscriptionUPP callback;
        OSStatus status;
    } cases[] = {
        {"nil reference", nullptr, Count, paramErr},
        {"nil callback", &here, nullptr, paramErr},
        {"no file", &none, Count, dirNFErr},
        {"a file", &file, Count, dirNFErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* untouched = reinterpret_cast<FNSubscriptionRef>(0x1);
        FNSubscriptionRef out = untouched;
        EXPECT_EQ(FNSubscribe(c.ref, c.callback, &calls, 0, &out), c.status);
        EXPECT_EQ(out, untouched);
    }
    EXPECT_EQ(FNSubscribe(&here, Count, &calls, 0, nullptr), paramErr);
    EXPECT_EQ(FNUnsubscribe(nullptr), paramErr);
}
