// BrindletHelper's menu-bar item in a freedesktop status area, the program
// as built on a real X server with a window manager and the test's private
// session bus. The test is the status area: a StatusNotifierWatcher with a
// host registered (what Qt asks before it makes a StatusNotifierItem), on a
// thread of its own so that it answers while the test waits. It reads the
// item's menu as a panel does, over com.canonical.dbusmenu (GetLayout,
// AboutToShow, Event "clicked"), types the hot key through the X test
// extension and sees the window on the X server.
#include "HelperTestSupport.h"

#include <CoreFoundation/CFNotificationCenter.h>
#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <RunUntil.h>
#include <X11Client.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The status area's watcher: it says a host is registered and writes down
// the items that register.
class Watcher : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString member = message.member();
        if (message.interface() == kWatcherService && member == QLatin1String("RegisterStatusNotifierItem")) {
            const QString service = message.arguments().value(0).toString();
            QMutexLocker lock(&mutex_);
            items_.push_back(service.startsWith(QLatin1Char('/')) ? message.service() : service);
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == kWatcherService && member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (name == QLatin1String("ProtocolVersion"))
                value = 0;
            else if (name == QLatin1String("RegisteredStatusNotifierItems"))
                value = QStringList(Items().begin(), Items().end());
            else
                return false;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        return false;
    }
    std::vector<QString> Items()
    {
        QMutexLocker lock(&mutex_);
        return items_;
    }

private:
    QMutex mutex_;
    std::vector<QString> items_;
};

// The watcher and a host, on a connection and a thread of their own.
class StatusArea {
public:
    StatusArea() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "status-area"))
    {
        thread_.start();
        watcher_.moveToThread(&thread_);
        connection_.registerVirtualObject(kWatcherPath, &watcher_);
        registered_ = connection_.registerService(kWatcherService) &&
                      connection_.registerService(QStringLiteral("org.kde.StatusNotifierHost-test"));
    }
    ~StatusArea()
    {
        connection_.unregisterObject(kWatcherPath);
        QDBusConnection::disconnectFromBus("status-area");
        thread_.quit();
        thread_.wait();
    }
    bool Registered() const { return registered_; }
    // The item that registered last and still has its name on the bus.
    QString LiveItem()
    {
        const std::vector<QString> items = watcher_.Items();
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        return !items.empty() && bus->isServiceRegistered(items.back()) ? items.back() : QString();
    }
    size_t RegisteredCount() { return watcher_.Items().size(); }

private:
    QDBusConnection connection_;
    QThread thread_;
    Watcher watcher_;
    bool registered_ = false;
};

// One entry of a dbusmenu layout: its id, label and type, and its children.
struct MenuEntry {
    int id = 0;
    QString label;
    QString type;
    std::vector<MenuEntry> children;
};

MenuEntry ReadEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children.push_back(ReadEntry(child.variant().value<QDBusArgument>()));
    }
    argument.endArray();
    argument.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.type = properties.value(QStringLiteral("type")).toString();
    return entry;
}

QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// The item's menu as a panel opens it: AboutToShow on the root, then the
// layout. Texts as shown ("---" for a separator).
std::vector<std::pair<int, std::string>> OpenMenu(const QString& item)
{
    std::vector<std::pair<int, std::string>> entries;
    const QDBusMessage menuPath =
        Call(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {kItemInterface, QStringLiteral("Menu")});
    if (menuPath.type() != QDBusMessage::ReplyMessage)
        return entries;
    const QString path = menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    Call(item, path, kMenuInterface, QStringLiteral("AboutToShow"), {0});
    const QDBusMessage layout = Call(item, path, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
        return entries;
    const MenuEntry root = ReadEntry(layout.arguments().at(1).value<QDBusArgument>());
    for (const MenuEntry& entry : root.children)
        entries.emplace_back(entry.id, entry.type == QLatin1String("separator") ? "---" : entry.label.toStdString());
    return entries;
}

void Click(const QString& item, int id)
{
    const QDBusMessage menuPath =
        Call(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {kItemInterface, QStringLiteral("Menu")});
    const QString path = menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    Call(item, path, kMenuInterface, QStringLiteral("Event"),
         {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
}

// The helper as built, started in the scratch home; its output in a file.
class HelperProgram {
public:
    explicit HelperProgram(const std::string& log) : log_(log)
    {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
        char program[] = BRINDLET_HELPER_PROGRAM;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out);
    }
    ~HelperProgram()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // Whether it ended within the time, and how.
    bool Ended(double seconds)
    {
        RunUntil(
            [&] {
                ended_ = ended_ || waitpid(pid_, &status_, WNOHANG) == pid_;
                return ended_;
            },
            seconds);
        return ended_;
    }
    int ExitCode() const { return ended_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    std::string Log() const
    {
        std::ifstream file(log_);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

class Screen : public X11Client {
public:
    // The managed window of the process with that title.
    xcb_window_t WindowOf(pid_t pid, const std::string& title)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
        for (xcb_window_t window : Cardinals<xcb_window_t>(root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const auto pids = Cardinals<uint32_t>(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (!pids.empty() && pid_t(pids[0]) == pid && Name(window) == title)
                return window;
        }
        return XCB_WINDOW_NONE;
    }

private:
    template <typename T>
    std::vector<T> Cardinals(xcb_window_t window, const char* property, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(
            Connection(), xcb_get_property(Connection(), 0, window, Atom(property), type, 0, 1024), nullptr);
        std::vector<T> values;
        if (reply != nullptr) {
            const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / int(sizeof(T)));
        }
        std::free(reply);
        return values;
    }
    std::string Name(xcb_window_t window)
    {
        auto* reply = xcb_get_property_reply(
            Connection(), xcb_get_property(Connection(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
            nullptr);
        std::string name;
        if (reply != nullptr)
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return name;
    }
};

void PostPreferencesChanged()
{
    CFRef<CFStringRef> name(CFStringCreateWithUTF8("com.orvandel.Brindlet.preferencesChanged"));
    CFNotificationCenterPostNotification(CFNotificationCenterGetDistributedCenter(), name.get(), nullptr, nullptr,
                                         true);
}

const std::string kActivationKey = "<key>user.TPreferences.helperActivationKey</key><dict>"
                                   "<key>code</key><integer>11</integer>"
                                   "<key>modifiers</key><integer>2304</integer></dict>\n";
enum : xcb_keysym_t { XK_b = 0x62, XK_Control_L = 0xffe3, XK_Alt_L = 0xffe9 };

using Entries = std::vector<std::pair<int, std::string>>;

std::vector<std::string> Labels(const Entries& entries)
{
    std::vector<std::string> labels;
    for (const auto& entry : entries)
        labels.push_back(entry.second);
    return labels;
}

}  // namespace

TEST(HelperStatusArea, TheItemsMenuOverDBusShowsHidesAndQuitsTheHelper)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through scripts/with-x11.sh";
    Screen screen;
    ASSERT_TRUE(screen.Connected());
    StatusArea area;
    ASSERT_TRUE(area.Registered());
    HelperScope scope;
    scope.WritePreferences(kActivationKey + "<key>user.TPreferences.showMenuBarItem</key><true/>\n");
    HelperProgram helper(scope.Home() / "helper.log");
    ASSERT_GT(helper.Pid(), 0);

    QString item;
    ASSERT_TRUE(RunUntil([&] { return !(item = area.LiveItem()).isEmpty(); }, 15)) << helper.Log();
    xcb_window_t window = XCB_WINDOW_NONE;
    ASSERT_TRUE(RunUntil([&] { return (window = screen.WindowOf(helper.Pid(), "BrindletHelper")) != 0; }, 15));
    ASSERT_TRUE(RunUntil([&] { return screen.IsViewable(window); }, 10));

    Entries menu = OpenMenu(item);
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"Hide Notifications", "---", "Quit BrindletHelper"}))
        << helper.Log();
    ASSERT_EQ(menu.size(), 3u);
    const int toggle = menu[0].first;

    // The item and the hot key, one after the other, on the one window;
    // the menu always says what its toggle would do.
    const struct {
        bool byMenu;
        bool visible;
        const char* label;
    } steps[] = {
        {true, false, "Show Notifications"},
        {true, true, "Hide Notifications"},
        {false, false, "Show Notifications"},
        {true, true, "Hide Notifications"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.byMenu ? "the item" : "the hot key") << " to " << step.visible);
        // The fade of the last change ends first.
        RunUntil([] { return false; }, 0.7);
        if (step.byMenu)
            Click(item, toggle);
        else
            screen.Type({XK_Control_L, XK_Alt_L}, XK_b);
        EXPECT_TRUE(RunUntil([&] { return screen.IsViewable(window) == step.visible; }, 10));
        Entries now;
        EXPECT_TRUE(RunUntil(
            [&] {
                now = OpenMenu(item);
                return !now.empty() && now[0].second == step.label;
            },
            5))
            << (now.empty() ? "no menu" : now[0].second);
    }

    // Turned off in the desktop program: the item goes, the hot key stays.
    scope.WritePreferences(kActivationKey + "<key>user.TPreferences.showMenuBarItem</key><false/>\n");
    PostPreferencesChanged();
    EXPECT_TRUE(RunUntil([&] { return area.LiveItem().isEmpty(); }, 10));
    RunUntil([] { return false; }, 0.7);
    screen.Type({XK_Control_L, XK_Alt_L}, XK_b);
    EXPECT_TRUE(RunUntil([&] { return !screen.IsViewable(window); }, 10));
    RunUntil([] { return false; }, 0.7);
    screen.Type({XK_Control_L, XK_Alt_L}, XK_b);
    EXPECT_TRUE(RunUntil([&] { return screen.IsViewable(window); }, 10));

    // On again: a new item; its Quit ends the helper with success, the
    // window's place kept.
    const size_t registered = area.RegisteredCount();
    scope.WritePreferences(kActivationKey + "<key>user.TPreferences.showMenuBarItem</key><true/>\n");
    PostPreferencesChanged();
    ASSERT_TRUE(
        RunUntil([&] { return area.RegisteredCount() > registered && !(item = area.LiveItem()).isEmpty(); }, 10))
        << area.RegisteredCount() << " registrations\n"
        << helper.Log();
    menu = OpenMenu(item);
    ASSERT_EQ(Labels(menu), (std::vector<std::string>{"Hide Notifications", "---", "Quit BrindletHelper"}));
    Click(item, menu[2].first);
    ASSERT_TRUE(helper.Ended(15)) << helper.Log();
    EXPECT_EQ(helper.ExitCode(), 0) << helper.Log();
    CFRef<CFDictionaryRef> stored(scope.CopyStoredPreferences());
    ASSERT_TRUE(stored);
    EXPECT_NE(CFDictionaryGetValue(stored.get(), CFSTR("user.TWindowLayout.mainWindow")), nullptr);
    EXPECT_EQ(helper.Log().find("Warning: "), std::string::npos) << helper.Log();
}
