// Notification centers: the local center within the process, and the
// distributed center between real processes on the session bus. The test
// program runs itself again as the other process (the disabled tests below,
// picked by a filter, with the channel to use in their environment).
#include <CFTestSupport.h>
#include <ChildProcess.h>
#include <RunUntil.h>

#include <CarbonCore/CarbonEventLoop.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Support/Diagnostics.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Names the environment variable that hands the parent's channel to a peer run. When it is set,
// Channel returns its value, so both processes build the same notification names. The peer tests
// assert that it is present before doing anything.
const char* const kPeerVariable = "BRINDLET_NOTIFICATION_PEER_CHANNEL";

// ---- observers that keep a log ----

struct Delivery {
    // The label of the Observer that was called, so one shared log shows which observers heard a
    // post and in what order.
    std::string observer;
    std::string name;
    // The posted object as a bare pointer, so local tests can compare it with addresses such as
    // &x.
    const void* object;
    CFRef<CFTypeRef> objectValue;  // the object, held, when it is a CF value
    // Held by this record, so the test can still compare it with the posted dictionary after the
    // callback has returned.
    CFRef<CFDictionaryRef> userInfo;
};

// Its address is the observer key given to the center for adding and removing. Several observers
// may point at one log, which keeps their calls in a single order.
struct Observer {
    std::string label;
    std::vector<Delivery>* log;
};

// Used as the callback for every Registrations::Add. It appends one Delivery to the observer's
// log.
void Record(CFNotificationCenterRef center, void* observer, CFStringRef name, const void* object,
            CFDictionaryRef userInfo)
{
    auto* o = static_cast<Observer*>(observer);
    // The object is added as empty here and filled in below only for the distributed center. Local
    // tests post plain addresses such as &x, which are not CF values and so cannot be retained.
    o->log->push_back({o->label, UTF8Of(name), object, CFRef<CFTypeRef>(), CFRef<CFDictionaryRef>::Retained(userInfo)});
    // Only the distributed center's objects are CF values (strings).
    if (object && center == CFNotificationCenterGetDistributedCenter())
        o->log->back().objectValue = CFRef<CFTypeRef>::Retained(object);
}

// Lists the labels in delivery order. Tests that do not care about order sort the result first.
std::vector<std::string> Observers(const std::vector<Delivery>& log)
{
    std::vector<std::string> labels;
    for (const Delivery& d : log)
        labels.push_back(d.observer);
    return labels;
}

// Removes every registration of its observers from both centers, so that
// tests run together in one process do not hear each other.
class Registrations {
public:
    // Each test declares this after the Observer objects it registers, so it is destroyed first
    // and unregisters them while they still exist. An observer is removed from both centers
    // whichever one it was added to.
    ~Registrations()
    {
        for (const void* observer : observers_) {
            CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), observer);
            CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDistributedCenter(), observer);
        }
    }
    // A nullptr name or object registers for any name or any object, as the cases in the first
    // test show.
    void Add(CFNotificationCenterRef center, Observer* observer, CFStringRef name, const void* object = nullptr)
    {
        // Kept once per Add, so an observer added twice is removed twice.
        observers_.push_back(observer);
        CFNotificationCenterAddObserver(center, observer, Record, name, object,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }

private:
    std::vector<const void*> observers_;
};

// ---- the local center ----

TEST(CFNotificationLocalCenter, CallsEveryMatchingObserverBeforePostReturns)
{
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    int x = 0, y = 0;
    std::vector<Delivery> log;
    // Registrations: a hears name A from any object; b hears A only from &x; c hears everything; d
    // hears B; e hears any name, but only from &y.
    Observer a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log}, e{"e", &log};
    Registrations registrations;
    registrations.Add(center, &a, MakeString("A"));
    registrations.Add(center, &b, MakeString("A"), &x);
    registrations.Add(center, &c, nullptr);
    registrations.Add(center, &d, MakeString("B"));
    registrations.Add(center, &e, nullptr, &y);

    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> called;
    };
    // Traced example: posting ("A", &y) reaches a by name, c by the wildcard and e by object, but
    // not b, which wants &x. ("C", nullptr) reaches only c.
    const Case cases[] = {
        {"A", &x, {"a", "b", "c"}}, {"A", nullptr, {"a", "c"}}, {"A", &y, {"a", "c", "e"}},
        {"B", &y, {"c", "d", "e"}}, {"C", nullptr, {"c"}},
    };
    // Parsed once and posted with every row. ParsePropertyList returns a general CF value, hence
    // the cast when posting.
    auto info = ParsePropertyList("<plist version=\"1.0\"><dict><key>k</key><string>v</string></dict></plist>");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        log.clear();
        // A mutable name equal to the registered one matches it.
        CFNotificationCenterPostNotification(center, MakeMutableString(row.name), row.object,
                                             static_cast<CFDictionaryRef>(info.get()), false);
        // Sorted because the test fixes only which observers are called, not their order.
        std::vector<std::string> called = Observers(log);
        std::sort(called.begin(), called.end());
        EXPECT_EQ(called, row.called);
        for (const Delivery& delivery : log) {
            EXPECT_EQ(delivery.name, row.name);
            EXPECT_EQ(delivery.object, row.object);
            // Compares pointers, so the center must hand observers the very dictionary that was
            // posted.
            EXPECT_EQ(delivery.userInfo.get(), info.get());
        }
    }
}

// An observer that, when called, removes another observer and itself, adds
// a third, and frees itself, as a responder that goes away on a
// notification does: the center must not touch it afterwards.
struct Remover {
    // Removed from the center for the delivery's name while this Remover is running.
    Observer* other;
    // Added during the delivery through the shared Registrations, so the test's cleanup also
    // removes it.
    Observer* late;
    Registrations* registrations;
    std::vector<Delivery>* log;
};

// Steps in order: log the call, remove other, remove every registration of self, add late, then
// free self. After this returns the center must neither call nor read self.
void RemoveAndGo(CFNotificationCenterRef center, void* observer, CFStringRef name, const void*, CFDictionaryRef)
{
    auto* self = static_cast<Remover*>(observer);
    self->log->push_back({"remover", UTF8Of(name), nullptr, {}, {}});
    CFNotificationCenterRemoveObserver(center, self->other, name, nullptr);
    CFNotificationCenterRemoveEveryObserver(center, self);
    self->registrations->Add(center, self->late, name);
    delete self;
}

TEST(CFNotificationLocalCenter, ObserversRemovedDuringADeliveryHearNoMoreOfIt)
{
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    auto name = MakeString("org.brindlet.test.Removal");
    std::vector<Delivery> log;
    Registrations registrations;
    Observer removed{"removed", &log}, kept{"kept", &log}, late{"late", &log};
    // Registered directly rather than through Registrations, because it removes and frees itself.
    // Cleanup must never see its address.
    CFNotificationCenterAddObserver(center, new Remover{&removed, &late, &registrations, &log}, RemoveAndGo, name,
                                    nullptr, CFNotificationSuspensionBehaviorDrop);
    registrations.Add(center, &removed, name);
    registrations.Add(center, &kept, name);

    CFNotificationCenterPostNotification(center, name, nullptr, nullptr, true);
    // Remover was registered first and runs first. removed is gone before its turn, kept is still
    // called, and late, added mid-delivery, waits for the next post.
    EXPECT_EQ(Observers(log), (std::vector<std::string>{"remover", "kept"})) << "late came too late";

    log.clear();
    // The Remover is gone by now, so only kept and late answer this second post.
    CFNotificationCenterPostNotification(center, name, nullptr, nullptr, true);
    std::vector<std::string> called = Observers(log);
    std::sort(called.begin(), called.end());
    EXPECT_EQ(called, (std::vector<std::string>{"kept", "late"}));
}

// One registration per callback, to tell which of an observer's
// registrations are left.
template <char Tag>
void Tagged(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef)
{
    *static_cast<std::string*>(observer) += Tag;
}

// Each row adds three registrations for the same observer (&calls), each with its own tagged
// callback, then removes some and checks which tags still fire.
TEST(CFNotificationLocalCenter, RemovalByNameAndObject)
{
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    int x = 0;
    auto a = MakeString("A");
    struct Case {
        const char* removeName;  // nil: any
        bool removeObject;       // &x, or nil: any
        bool everyObserver;      // CFNotificationCenterRemoveEveryObserver instead
        const char* left;        // the tags still called by ("A", &x) and ("B", &x), sorted
    };
    // Before any removal: 1 and 2 hear A, 3 hears both.
    const Case cases[] = {
        {"A", false, false, "33"},   {"A", true, false, "133"},   {nullptr, true, false, "133"},
        {"B", false, false, "1233"}, {nullptr, false, false, ""}, {nullptr, false, true, ""},
    };
    // Registrations are rebuilt for every row and fully removed at its end, so rows do not affect
    // one another.
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << (row.removeName ? row.removeName : "nil") << " " << row.removeObject);
        std::string calls;
        std::string other;
        CFNotificationCenterAddObserver(center, &calls, Tagged<'1'>, a, nullptr, 0);
        CFNotificationCenterAddObserver(center, &calls, Tagged<'2'>, a, &x, 0);
        CFNotificationCenterAddObserver(center, &calls, Tagged<'3'>, nullptr, nullptr, 0);
        // Same name as tag 1 but a different observer. Removals aimed at &calls must leave it in
        // place.
        CFNotificationCenterAddObserver(center, &other, Tagged<'o'>, a, nullptr, 0);
        // An empty CFRef stands for a nil name, meaning any name.
        auto removeName = row.removeName ? MakeString(row.removeName) : CFRef<CFStringRef>();
        if (row.everyObserver)
            CFNotificationCenterRemoveEveryObserver(center, &calls);
        else
            CFNotificationCenterRemoveObserver(center, &calls, removeName, row.removeObject ? &x : nullptr);
        // Posted with both names so the cases can tell nil-name registrations (which answer twice)
        // from name-A ones (which answer once).
        CFNotificationCenterPostNotification(center, a, &x, nullptr, true);
        CFNotificationCenterPostNotification(center, MakeString("B"), &x, nullptr, true);
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, row.left);
        EXPECT_EQ(other, "o") << "another observer's registrations stay";
        CFNotificationCenterRemoveEveryObserver(center, &calls);
        CFNotificationCenterRemoveEveryObserver(center, &other);
    }
}

// Observers come and go by the thousand (every row of a card observes):
// however many have gone, and in whatever order, those left hear in the
// order they registered, and new ones after them.
TEST(CFNotificationLocalCenter, ManyComingAndGoingKeepTheOrderOfRegistration)
{
    CFNotificationCenterRef center = CFNotificationCenterGetLocalCenter();
    auto name = MakeString("ManyComingAndGoing");
    std::vector<Delivery> log;
    // unique_ptr keeps each Observer's address fixed while the vector grows. The center holds
    // those addresses.
    std::vector<std::unique_ptr<Observer>> observers;
    Registrations registrations;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // The label is the observer's index in observers, so expected can be built from
            // numbers.
            observers.push_back(std::make_unique<Observer>(Observer{std::to_string(observers.size()), &log}));
            registrations.Add(center, observers.back().get(), name);
        }
    };
    std::vector<std::string> expected;
    const auto heard = [&] {
        log.clear();
        CFNotificationCenterPostNotification(center, name, nullptr, nullptr, true);
        return Observers(log);
    };
    add(600);
    // Every third goes, then most of the rest from the back (past half of
    // the list, so that the places left empty are closed up on the way).
    for (size_t i = 0; i < observers.size(); i += 3)
        CFNotificationCenterRemoveEveryObserver(center, observers[i].get());
    // Removes indices 599 down to 200 by name. Multiples of three in that range are already gone,
    // and removing them again is part of the test.
    for (size_t i = observers.size(); i-- > 200;)
        CFNotificationCenterRemoveObserver(center, observers[i].get(), name, nullptr);
    // The survivors are the indices below 200 that are not multiples of three (1, 2, 4, 5, …,
    // 199), 133 labels in registration order.
    for (size_t i = 0; i < 200; ++i)
        if (i % 3 != 0)
            expected.push_back(std::to_string(i));
    EXPECT_EQ(heard(), expected);
    // The new observers are labelled 600–604 and must be heard after every survivor.
    add(5);
    for (size_t i = 600; i < 605; ++i)
        expected.push_back(std::to_string(i));
    // Observer 1 is the first survivor, so removing it drops the first expected label.
    CFNotificationCenterRemoveEveryObserver(center, observers[1].get());
    expected.erase(expected.begin());
    EXPECT_EQ(heard(), expected);
}

// Checks that a center is the same object on every call, carries the center type ID, and names
// that type in its descriptions.
TEST(CFNotificationLocalCenter, CentersAreLastingCFObjects)
{
    CFNotificationCenterRef local = CFNotificationCenterGetLocalCenter();
    CFNotificationCenterRef distributed = CFNotificationCenterGetDistributedCenter();
    EXPECT_NE(local, distributed);
    EXPECT_EQ(CFNotificationCenterGetLocalCenter(), local);
    EXPECT_EQ(CFGetTypeID(local), CFNotificationCenterGetTypeID());
    EXPECT_EQ(CFGetTypeID(distributed), CFNotificationCenterGetTypeID());
    CFRef<CFStringRef> typeName(CFCopyTypeIDDescription(CFNotificationCenterGetTypeID()));
    EXPECT_EQ(UTF8Of(typeName), "CFNotificationCenter");
    EXPECT_NE(DescriptionOf(local).find("CFNotificationCenter"), std::string::npos);

    // A release too many must not free a center others still use.
    CFRelease(local);
    // Two releases of a center this test never retained. The center must still accept observers
    // and deliver afterwards.
    CFRelease(local);
    std::string calls;
    CFNotificationCenterAddObserver(local, &calls, Tagged<'x'>, nullptr, nullptr, 0);
    CFNotificationCenterPostNotification(local, MakeString("After"), nullptr, nullptr, true);
    CFNotificationCenterRemoveEveryObserver(local, &calls);
    EXPECT_EQ(calls, "x");
}

// ---- the distributed center ----

class TestApplication {
public:
    // QCoreApplication keeps a reference to argc and the argv pointers. The members declared above
    // app_ are initialised first and live as long as it does.
    TestApplication() : app_(argc_, argv_) {}

private:
    int argc_ = 1;
    // 24 bytes holds the 19-letter name plus its terminator.
    char name_[24] = "CoreFoundationTests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
};

// Notification names of this process's own, so that test programs sharing
// one session bus do not hear each other.
std::string Channel()
{
    // A peer uses the parent's channel. Otherwise the prefix is built from this process's ID, for
    // example "org.brindlet.test.4321.", to which Named appends "Ready".
    if (const char* channel = std::getenv(kPeerVariable))
        return channel;
    return "org.brindlet.test." + std::to_string(getpid()) + ".";
}

CFRef<CFStringRef> Named(const std::string& suffix)
{
    return MakeString(Channel() + suffix);
}

// A payload with a value of each kind a notification carries.
CFRef<CFDictionaryRef> MakePayload()
{
    // A negative value outside the 32-bit range, to check that the full 64 bits travel intact.
    const SInt64 count = -1234567890123;
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt64Type, &count));
    // The bytes include a NUL and 0xff. sizeof minus 1 drops only the terminator, and the
    // length-taking string constructor keeps the embedded NUL.
    static const char binary[] = "\x00\xff\x01 not text\n";
    auto bytes = MakeData(std::string(binary, sizeof binary - 1));
    CFRef<CFDateRef> date(CFDateCreate(nullptr, 789012345.0));
    // Non-ASCII letters, quotes and XML-special characters, all of which must survive the round
    // trip.
    auto text = MakeString("Grüße, \"Brindlet\" <&> ✓");
    const void* keys[] = {CFSTR("text"), CFSTR("count"), CFSTR("done"), CFSTR("bytes"), CFSTR("when")};
    const void* values[] = {text.get(), number.get(), kCFBooleanTrue, bytes.get(), date.get()};
    // The count 5 must match the lengths of keys and values.
    return CFRef<CFDictionaryRef>(
        CFDictionaryCreate(nullptr, keys, values, 5, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Starts this program again as the peer `test`, on this process's channel.
std::unique_ptr<ChildProcess> StartPeer(const char* test, ChildProcess::Options options = {})
{
    // Added to whatever environment the caller already set in options.
    options.environment.push_back({kPeerVariable, Channel()});
    // Selects the DISABLED_ peer test by its full name. Its name places it among the peer tests
    // that an ordinary run skips.
    return std::make_unique<ChildProcess>(std::string("CFNotificationPeer.DISABLED_") + test, std::move(options));
}

// Waits for the peer, and answers its standard output.
std::string FinishPeer(ChildProcess& peer)
{
    // EXPECT rather than ASSERT, so the output is still returned when a check fails and callers
    // can inspect it.
    EXPECT_TRUE(peer.Wait(60));
    EXPECT_TRUE(peer.Exited());
    EXPECT_EQ(peer.ExitCode(), 0) << peer.Report();
    return peer.Output();
}

// Flow: register all three names, start the peer, wait for its Ready, post Request, then wait both
// for the peer's Reply and for this process's own copy of the Request.
TEST(CFNotificationDistributedCenter, TwoProcessesExchangeAPayloadAndTheSenderHearsItsOwn)
{
    TestApplication app;
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    std::vector<Delivery> ready, requests, replies;
    Observer readyObserver{"ready", &ready}, ownRequest{"own", &requests}, replyObserver{"reply", &replies};
    Registrations registrations;
    registrations.Add(center, &readyObserver, Named("Ready"));
    registrations.Add(center, &ownRequest, Named("Request"));
    registrations.Add(center, &replyObserver, Named("Reply"));

    // Started only after Ready is observed, so the peer's Ready cannot be missed.
    const auto peer = StartPeer("AnswersARequest");
    ASSERT_TRUE(RunUntil([&] { return !ready.empty(); })) << "the peer never got ready";

    auto payload = MakePayload();
    CFNotificationCenterPostNotification(center, Named("Request"), CFSTR("sheet 7"), payload, true);
    // ownRequest.log is requests. It must be empty right after the post, since this process's own
    // notification arrives only through the event loop.
    EXPECT_TRUE(ownRequest.log->empty()) << "delivered through the loop, not from inside the post";
    ASSERT_TRUE(RunUntil([&] { return !replies.empty() && !requests.empty(); }));

    EXPECT_TRUE(CFEqual(requests[0].userInfo, payload)) << DescriptionOf(requests[0].userInfo);
    EXPECT_TRUE(CFEqual(requests[0].objectValue, CFSTR("sheet 7")));
    EXPECT_TRUE(CFEqual(replies[0].userInfo, payload)) << DescriptionOf(replies[0].userInfo);
    EXPECT_TRUE(CFEqual(replies[0].objectValue, CFSTR("sheet 7")));
    FinishPeer(*peer);
}

// Peer side: it observes Request for object "sheet 7" and echoes it back as Reply with the same
// object and user info.
TEST(CFNotificationPeer, DISABLED_AnswersARequest)
{
    ASSERT_NE(std::getenv(kPeerVariable), nullptr);
    TestApplication app;
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    std::vector<Delivery> requests, otherObjects, ownReplies;
    Observer request{"request", &requests}, other{"other", &otherObjects}, ownReply{"own", &ownReplies};
    Registrations registrations;
    // A mutable string equal to "sheet 7" still matches the object the parent posts.
    registrations.Add(center, &request, Named("Request"), MakeMutableString("sheet 7"));
    // Must never be called: objects are compared as strings, and "sheet 8" differs.
    registrations.Add(center, &other, Named("Request"), CFSTR("sheet 8"));
    registrations.Add(center, &ownReply, Named("Reply"));
    // Posted only after registering, so the parent's Request cannot arrive before this process is
    // listening.
    CFNotificationCenterPostNotification(center, Named("Ready"), nullptr, nullptr, true);

    ASSERT_TRUE(RunUntil([&] { return !requests.empty(); }));
    EXPECT_TRUE(CFEqual(requests[0].userInfo, MakePayload())) << DescriptionOf(requests[0].userInfo);
    CFNotificationCenterPostNotification(center, Named("Reply"), requests[0].objectValue, requests[0].userInfo, true);
    // Hearing its own reply shows it has left this process.
    ASSERT_TRUE(RunUntil([&] { return !ownReplies.empty(); }));
    EXPECT_TRUE(otherObjects.empty()) << "objects are compared as strings";
}

TEST(CFNotificationDistributedCenter, AProcessWithoutABusWarnsOnceAndGoesOn)
{
    TestApplication app;
    QTemporaryDir emptyRuntime;
    ChildProcess::Options options;
    // Gives the peer no bus address and no DISPLAY, and points XDG_RUNTIME_DIR at an empty
    // temporary folder, so no session bus can be found.
    options.environment = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                           {"DISPLAY", std::nullopt},
                           // Where libdbus would look for a bus when no address is given.
                           {"XDG_RUNTIME_DIR", emptyRuntime.path().toStdString()}};

    const std::string output = FinishPeer(*StartPeer("GoesOnWithoutABus", std::move(options)));
    std::vector<std::string> warnings;
    size_t start = 0;
    // Splits the output into complete lines; text after the last '\n' is not examined.
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        if (output.compare(start, 8, "Warning:") == 0)
            warnings.push_back(output.substr(start, end - start));
    // Exactly one warning, although the peer adds and posts on the distributed center twice each.
    ASSERT_EQ(warnings.size(), 1u) << output;
    EXPECT_NE(warnings[0].find("session bus"), std::string::npos) << warnings[0];
    EXPECT_NE(output.find("[       OK ] CFNotificationPeer.DISABLED_GoesOnWithoutABus"), std::string::npos) << output;
}

// Peer side: without a bus, the distributed center must warn once, and the local center must still
// deliver.
TEST(CFNotificationPeer, DISABLED_GoesOnWithoutABus)
{
    ASSERT_NE(std::getenv(kPeerVariable), nullptr);
    TestApplication app;
    CFNotificationCenterRef distributed = CFNotificationCenterGetDistributedCenter();
    CFNotificationCenterRef local = CFNotificationCenterGetLocalCenter();
    std::vector<Delivery> log;
    Observer remote{"remote", &log}, here{"here", &log};
    Registrations registrations;
    for (int round = 0; round < 2; ++round) {
        registrations.Add(distributed, &remote, Named("Nobody"));
        CFNotificationCenterPostNotification(distributed, Named("Nobody"), CFSTR("x"), MakePayload(), true);
    }
    registrations.Add(local, &here, Named("Here"));
    CFNotificationCenterPostNotification(local, Named("Here"), nullptr, nullptr, true);
    // Gives any stray distributed delivery a chance to arrive, so that its absence means
    // something.
    RunCurrentEventLoop(0.3);
    EXPECT_EQ(Observers(log), std::vector<std::string>{"here"});
}

// Sends our signal straight to this process only, with any arguments.
void SendRaw(const QList<QVariant>& arguments)
{
    // A signal targeted at this connection's own unique name reaches only this process. The
    // arguments are deliberately free-form, to exercise the receiver's checks.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(bus.baseService(), QStringLiteral("/org/brindlet/Notifications"),
                                           QStringLiteral("org.brindlet.Notifications"), QStringLiteral("Posted"));
    signal.setArguments(arguments);
    ASSERT_TRUE(bus.send(signal));
}

TEST(CFNotificationDistributedCenter, MalformedSignalsAreDroppedWithOneLine)
{
    TestApplication app;
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    std::vector<Delivery> log;
    Observer observer{"observer", &log};
    Registrations registrations;
    registrations.Add(center, &observer, Named("Malformed"));
    // The observed name, used as the first argument in most rows.
    const QString name = QString::fromStdString(Channel() + "Malformed");
    // sizeof minus 1 keeps the embedded NUL and drops only the terminator.
    static const char garbage[] = "\x00\xff<plist>\x01garbage";
    // A well-formed property list, but an array where a dictionary is expected.
    const QByteArray array("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");

    struct Case {
        const char* what;
        QList<QVariant> arguments;
        bool diagnosed;
    };
    // Argument order is name, object, user-info bytes. The last row is malformed but its name is
    // observed by nobody, so no warning is expected for it.
    const Case cases[] = {
        {"garbage bytes", {name, QString(), QByteArray(garbage, sizeof garbage - 1)}, true},
        {"a list, not a dictionary", {name, QString(), array}, true},
        {"more than a megabyte", {name, QString(), QByteArray((1 << 20) + 1, ' ')}, true},
        {"an empty name", {QString(), QString(), QByteArray()}, true},
        {"a huge name", {QString(5000, QLatin1Char('n')), QString(), QByteArray()}, true},
        {"a huge object", {name, QString(5000, QLatin1Char('o')), QByteArray()}, true},
        {"a number alone", {42}, true},
        {"a name alone", {name}, true},
        {"text for bytes", {name, QString(), QStringLiteral("<plist/>")}, true},
        {"garbage nobody here observes", {name + QLatin1String("Unobserved"), QString(), QByteArray("\xff")}, false},
    };
    size_t sentinels = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Scoped to the row, so each row's lines are counted on their own.
        Diagnostics::Capture capture;
        SendRaw(row.arguments);
        // Signals from one sender arrive in order: once the well-formed one
        // that follows is delivered, the malformed one has been handled.
        SendRaw({name, QStringLiteral("sentinel"), QByteArray()});
        ++sentinels;
        ASSERT_TRUE(RunUntil([&] { return log.size() >= sentinels; }));
        // If the malformed signal had been delivered, the log would hold one more entry than the
        // number of sentinels.
        ASSERT_EQ(log.size(), sentinels) << "only the well-formed signals are delivered";
        EXPECT_TRUE(CFEqual(log.back().objectValue, CFSTR("sentinel")));
        EXPECT_EQ(log.back().userInfo.get(), nullptr);
        const std::vector<std::string> lines = capture.Lines();
        if (!row.diagnosed) {
            EXPECT_TRUE(lines.empty()) << capture.Text();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << capture.Text();
        // rfind with position 0 tests whether the line starts with the given text.
        EXPECT_EQ(lines[0].rfind("Warning: A distributed notification from :", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("was dropped"), std::string::npos) << lines[0];
    }
}

// Each refused post must write exactly one line. The sentinel posted afterwards must be the only
// delivery.
TEST(CFNotificationDistributedCenter, PostsThatCannotTravelAreRefusedWithOneLine)
{
    TestApplication app;
    CFNotificationCenterRef center = CFNotificationCenterGetDistributedCenter();
    std::vector<Delivery> log;
    Observer observer{"observer", &log};
    Registrations registrations;
    registrations.Add(center, &observer, Named("Refused"));

    // A UUID is a CF value but not a property-list type.
    CFRef<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    const void* key = CFSTR("key");
    const void* uuidValue = uuid.get();
    CFRef<CFDictionaryRef> notAPropertyList(CFDictionaryCreate(
        nullptr, &key, &uuidValue, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    // 819200 bytes become 1092268 base-64 characters, which is over 1048576.
    auto big = MakeData(std::string(800 * 1024, 'b'));  // larger than 1 MB once in base 64
    const void* bigValue = big.get();
    CFRef<CFDictionaryRef> tooBig(CFDictionaryCreate(nullptr, &key, &bigValue, 1, &kCFTypeDictionaryKeyCallBacks,
                                                     &kCFTypeDictionaryValueCallBacks));
    // A valid property list, but an array, cast so it can be passed as user info.
    auto list = ParsePropertyList("<plist version=\"1.0\"><array/></plist>");
    const SInt32 seven = 7;
    // A number where the distributed center accepts only string objects.
    CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven));

    struct Case {
        const char* what;
        CFStringRef name;
        const void* object;
        CFDictionaryRef userInfo;
    };
    auto refused = Named("Refused");
    const Case cases[] = {
        {"a value that is no property list", refused, nullptr, notAPropertyList},
        {"user info over the limit", refused, nullptr, tooBig},
        {"user info that is not a dictionary", refused, nullptr, static_cast<CFDictionaryRef>(list.get())},
        {"an object that is not a string", refused, number.get(), nullptr},
        {"an empty name", CFSTR(""), nullptr, nullptr},
        {"no name", nullptr, nullptr, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Diagnostics::Capture capture;
        // These posts name the observed channel, so anything that slipped through would reach the
        // observer's log.
        CFNotificationCenterPostNotification(center, row.name, row.object, row.userInfo, true);
        const std::vector<std::string> lines = capture.Lines();
        ASSERT_EQ(lines.size(), 1u) << capture.Text();
        EXPECT_NE(lines[0].find("was not posted"), std::string::npos) << lines[0];
    }
    // Sent after all the refused posts. Once it arrives, earlier posts from this process would
    // have arrived too.
    CFNotificationCenterPostNotification(center, refused, CFSTR("sentinel"), nullptr, true);
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    // A little more loop time, to catch any late delivery before the count is checked.
    RunCurrentEventLoop(0.1);
    ASSERT_EQ(log.size(), 1u) << "nothing refused went out";
    EXPECT_TRUE(CFEqual(log[0].objectValue, CFSTR("sentinel")));
}

}  // namespace
