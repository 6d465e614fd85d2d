// The event monitor: the mouse of the whole display as Carbon events.
//
// X reports pointer events over another program's window only to that
// program (or to one that grabs the pointer, which would take the mouse
// from everyone). XInput 2's raw events are the exception: a client that
// selects them on the root window hears of every press, release and move,
// whichever window is under the pointer, and takes nothing from anyone.
// They carry no position, so the pointer's place and the modifiers are
// asked for each; moves that arrive together are told once, at the last
// place. The connection is our own, read when the server writes to it (a
// socket notifier of the main loop): nothing is polled, and while no
// handler listens there is no connection at all.
#include "CarbonEventsInternal.h"

#include <Support/Diagnostics.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>

namespace {

// X's buttons: 1 primary, 2 middle, 3 secondary, 4 to 7 the wheel.
constexpr uint32_t kFirstWheelButton = 4;
constexpr uint32_t kLastWheelButton = 7;

EventMouseButton CarbonButton(uint32_t button)
{
    switch (button) {
    case 1:
        return kEventMouseButtonPrimary;
    case 3:
        return kEventMouseButtonSecondary;
    case 2:
        return kEventMouseButtonTertiary;
    default:
        return EventMouseButton(button);
    }
}

// The modifiers as the rest of the system reads keys: Control is the
// command key, Super the control key.
UInt32 CarbonModifiers(uint16_t mask)
{
    UInt32 modifiers = 0;
    if (mask & XCB_MOD_MASK_SHIFT)
        modifiers |= shiftKey;
    if (mask & XCB_MOD_MASK_CONTROL)
        modifiers |= cmdKey;
    if (mask & XCB_MOD_MASK_1)
        modifiers |= optionKey;
    if (mask & XCB_MOD_MASK_4)
        modifiers |= controlKey;
    if (mask & XCB_MOD_MASK_LOCK)
        modifiers |= alphaLock;
    return modifiers;
}

class DisplayMouse {
public:
    // Nil when there is no display or it has no XInput 2.
    static std::unique_ptr<DisplayMouse> Connect();
    ~DisplayMouse()
    {
        notifier_.reset();
        xcb_disconnect(connection_);
    }
    // Reads no more (it is about to go).
    void Retire() { notifier_->setEnabled(false); }

private:
    DisplayMouse(xcb_connection_t* connection, xcb_window_t root, uint8_t opcode)
        : connection_(connection), root_(root), opcode_(opcode)
    {
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Read(); });
    }

    void Read();
    void Tell(EventKind kind, uint32_t button);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    uint8_t opcode_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // The buttons held (bit n for button n), so that a move with one held
    // is a drag.
    uint32_t held_ = 0;
};

std::unique_ptr<DisplayMouse> DisplayMouse::Connect()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* version =
        extension != nullptr && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr)
            : nullptr;
    // Raw events reach every client that asks from version 2.1 on.
    const bool usable = version != nullptr &&
                        (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (!usable || screens.rem == 0) {
        Diagnostics::WriteLine("Warning: The display offers no XInput 2.1; the mouse outside this program's windows "
                               "is not followed.");
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_window_t root = screens.data->root;
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
               XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head));
    if (error != nullptr) {
        std::free(error);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<DisplayMouse>(new DisplayMouse(connection, root, extension->major_opcode));
}

void DisplayMouse::Read()
{
    if (xcb_connection_has_error(connection_))
        return;
    bool moved = false;
    // Each event in the order it came; moves that come together are one.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            continue;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_)
            continue;
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        switch (generic->event_type) {
        case XCB_INPUT_RAW_MOTION:
            moved = true;
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: {
            if (moved)
                Tell(held_ != 0 ? kEventMouseDragged : kEventMouseMoved, 0);
            moved = false;
            const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
            const uint32_t button = raw->detail;
            if (button >= kFirstWheelButton && button <= kLastWheelButton) {
                if (press)
                    Tell(kEventMouseWheelMoved, button);
                break;
            }
            if (button < 32)
                held_ = press ? held_ | (1u << button) : held_ & ~(1u << button);
            Tell(press ? kEventMouseDown : kEventMouseUp, button);
            break;
        }
        default:
            break;
        }
        // A handler may have stopped the monitor, and this object with it.
        if (!IsEventMonitorListening())
            return;
    }
    if (moved)
        Tell(held_ != 0 ? kEventMouseDragged : kEventMouseMoved, 0);
}

void DisplayMouse::Tell(EventKind kind, uint32_t button)
{
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (pointer == nullptr)
        return;
    const HIPoint location = CGPointMake(pointer->root_x, pointer->root_y);
    const UInt32 modifiers = CarbonModifiers(pointer->mask);
    std::free(pointer);
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassMouse, kind, 0, 0, &event) != noErr)
        return;
    SetEventParameter(event, kEventParamMouseLocation, typeHIPoint, sizeof location, &location);
    SetEventParameter(event, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
    if (kind == kEventMouseWheelMoved) {
        // 4 up, 5 down, 6 left, 7 right; up and left are positive.
        const EventMouseWheelAxis axis = button <= 5 ? kEventMouseWheelAxisY : kEventMouseWheelAxisX;
        const SInt32 delta = button % 2 == 0 ? 1 : -1;
        SetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof axis, &axis);
        SetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, sizeof delta, &delta);
    } else {
        const EventMouseButton which = button != 0 ? CarbonButton(button) : EventMouseButton(0);
        const UInt32 clicks = kind == kEventMouseDown ? 1 : 0;
        SetEventParameter(event, kEventParamMouseButton, typeMouseButton, sizeof which, &which);
        SetEventParameter(event, kEventParamClickCount, typeUInt32, sizeof clicks, &clicks);
    }
    SendEventToEventTarget(event, GetEventMonitorTarget());
    ReleaseEvent(event);
}

std::unique_ptr<DisplayMouse>& TheDisplayMouse()
{
    static std::unique_ptr<DisplayMouse> mouse;
    return mouse;
}

bool gListening = false;

void MonitorHandlersChanged(EventTargetRef target)
{
    const bool wanted = EventTargetHasHandlerForClass(target, kEventClassMouse);
    if (wanted == gListening)
        return;
    gListening = wanted;
    if (wanted) {
        TheDisplayMouse() = DisplayMouse::Connect();
        return;
    }
    // A handler of the monitor's own events may be the one that stops it:
    // the connection then goes on the next pass of the loop, read no more.
    DisplayMouse* retired = TheDisplayMouse().release();
    if (retired == nullptr)
        return;
    retired->Retire();
    if (QCoreApplication::instance() != nullptr)
        QTimer::singleShot(0, QCoreApplication::instance(), [retired] { delete retired; });
    else
        delete retired;
}

}  // namespace

EventTargetRef GetEventMonitorTarget()
{
    static EventTargetRef target = [] {
        EventTargetRef made = CreateEventTarget(nullptr, nullptr);
        SetEventTargetHandlersChangedProc(made, MonitorHandlersChanged);
        return made;
    }();
    return target;
}

bool IsEventMonitorListening()
{
    return gListening && TheDisplayMouse() != nullptr;
}
