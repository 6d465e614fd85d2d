// A folder watch calls its owner's action for the folder's changes, stops
// with its release, and says so when a folder cannot be watched.
#include <Units/Classes/TDirectoryNotificationUnit.h>

#include <FileFixtures.h>
#include <Support/Diagnostics.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class TFolderOwner : public TResponder {
    BRINDLET_CLASS(TFolderOwner, TResponder)

public:
    static TFolderOwner* Create() { return CreateInstance<TFolderOwner>(); }
    void Changed() { ++changes; }
    int changes = 0;

protected:
    TFolderOwner() = default;
};

BRINDLET_DEFINE_CLASS(TFolderOwner, TResponder)

void EnsureCoreApplication()
{
    static int argc = 1;
    static char name[] = "DirectoryNotificationTests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

bool RunEvents(int milliseconds, const std::function<bool()>& done)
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

TEST(TDirectoryNotification, TheOwnersActionFollowsTheFolderUntilTheWatchGoes)
{
    EnsureCoreApplication();
    ScratchFolder folder;
    TFolderOwner* owner = TFolderOwner::Create();
    TDirectoryNotification* watch = TDirectoryNotification::Create(folder.Ref());
    EXPECT_TRUE(watch->IsSubscribed());
    watch->SetAction(BRINDLET_METHOD(TFolderOwner, Changed));
    watch->SetTarget(owner);

    folder.Write("Work.brproj", "x");
    EXPECT_TRUE(RunEvents(2000, [&] { return owner->changes == 1; }));
    watch->Release();
    folder.Write("Home.brproj", "x");
    RunEvents(200, [] { return false; });
    EXPECT_EQ(owner->changes, 1) << "no call after the release";
    owner->Release();
}

TEST(TDirectoryNotification, AFolderThatCannotBeWatchedSaysSoOnce)
{
    EnsureCoreApplication();
    ScratchFolder folder;
    Diagnostics::Capture capture;
    TDirectoryNotification* watch = TDirectoryNotification::Create(folder.Ref("missing"));
    EXPECT_FALSE(watch->IsSubscribed());
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Warning: FNSubscribe failed -120"});
    watch->Release();
}
