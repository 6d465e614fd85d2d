#include "UTestProbe.h"

#include "UScreen.h"

#include <Sources/Tasks/UTask.h>
#include <Units/Utilities/FSUtilities.h>

#include <CoreFoundation/CFRef.h>
#include <CoreFoundation/CFStringUTF8.h>
#include <CoreFoundation/CFUUID.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <cstdlib>
#include <string>

namespace brindlet {

namespace {

constexpr const char* kProbePath = "/org/brindlet/TestProbe";
constexpr const char* kProbeInterface = "org.brindlet.TestProbe";

TScreen* Screen()
{
    return dynamic_cast<TScreen*>(TScreenProtocol::SharedScreen());
}

std::string OpenSheet()
{
    TScreen* screen = Screen();
    if (screen == nullptr || !screen->IsSheetOpen())
        return {};
    return FSGetPathText(screen->GetSheetFile());
}

std::string SelectedTask()
{
    TScreen* screen = Screen();
    auto* task = screen != nullptr ? dynamic_cast<TTask*>(screen->GetFocusedTask()) : nullptr;
    CFUUIDRef uuid = task != nullptr ? task->GetUUID() : nullptr;
    if (uuid == nullptr)
        return {};
    CFRef<CFStringRef> text(CFUUIDCreateString(nullptr, uuid));
    return CFStringToUTF8(text.get());
}

class Probe : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.brindlet.TestProbe\">"
                              "<method name=\"OpenSheet\"><arg type=\"s\" direction=\"out\"/></method>"
                              "<method name=\"SelectedTask\"><arg type=\"s\" direction=\"out\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kProbeInterface)
            return false;
        std::string answer;
        if (message.member() == "OpenSheet")
            answer = OpenSheet();
        else if (message.member() == "SelectedTask")
            answer = SelectedTask();
        else
            return false;
        connection.send(message.createReply(QString::fromStdString(answer)));
        return true;
    }
};

}  // namespace

void ServeTestProbe()
{
    const char* asked = std::getenv("BRINDLET_TEST_PROBE");
    if (asked == nullptr || std::string(asked) != "1")
        return;
    static Probe probe;
    QDBusConnection::sessionBus().registerVirtualObject(kProbePath, &probe);
}

}  // namespace brindlet
