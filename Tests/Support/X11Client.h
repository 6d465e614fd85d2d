#pragma once

// Another client of the X server, as a user's keyboard and mouse would be:
// it types and clicks through the X test extension and grabs keys of its
// own. Tests run on a real X server (scripts/with-x11.sh).

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

class X11Client {
public:
    X11Client() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        minKeycode_ = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (reply == nullptr)
            return;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
        perKeycode_ = reply->keysyms_per_keycode;
        std::free(reply);
    }
    ~X11Client() { xcb_disconnect(connection_); }
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool Connected() const { return !xcb_connection_has_error(connection_) && perKeycode_ > 0; }

    // The first key code whose unshifted keysym it is.
    xcb_keycode_t Keycode(xcb_keysym_t keysym) const
    {
        for (size_t index = 0; index * perKeycode_ < keysyms_.size(); ++index) {
            if (keysyms_[index * perKeycode_] == keysym)
                return xcb_keycode_t(minKeycode_ + index);
        }
        ADD_FAILURE() << "no key for keysym " << keysym;
        return 0;
    }

    // Presses the modifiers in order, then the key, and lets go in reverse.
    void Type(std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t key)
    {
        for (xcb_keysym_t modifier : modifiers)
            Fake(XCB_KEY_PRESS, modifier);
        Fake(XCB_KEY_PRESS, key);
        Fake(XCB_KEY_RELEASE, key);
        for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier)
            Fake(XCB_KEY_RELEASE, *modifier);
        Sync();
    }
    void Press(xcb_keysym_t keysym)
    {
        Fake(XCB_KEY_PRESS, keysym);
        Sync();
    }
    void Release(xcb_keysym_t keysym)
    {
        Fake(XCB_KEY_RELEASE, keysym);
        Sync();
    }

    // The pointer to the point on the root, then its first button pressed
    // or let go.
    void MoveTo(int x, int y)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        Sync();
    }
    void Button(int x, int y, bool press)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        Sync();
    }

    // A click of the button where the pointer is, with the keys held
    // around it.
    void Click(uint8_t button, std::initializer_list<xcb_keysym_t> held = {})
    {
        for (xcb_keysym_t key : held)
            Fake(XCB_KEY_PRESS, key);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (xcb_keysym_t key : held)
            Fake(XCB_KEY_RELEASE, key);
        Sync();
    }

    // Whether this client could grab the key with the mask on the root.
    bool Grab(xcb_keysym_t keysym, uint16_t mask)
    {
        xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, mask, Keycode(keysym),
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void Ungrab(xcb_keysym_t keysym, uint16_t mask)
    {
        xcb_ungrab_key(connection_, Keycode(keysym), root_, mask);
        Sync();
    }

    // Whether the window is mapped and all its ancestors are.
    bool IsViewable(xcb_window_t window)
    {
        auto* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

protected:
    xcb_connection_t* Connection() const { return connection_; }
    // The atom of that name (made when the server has none).
    xcb_atom_t Atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

private:
    void Fake(uint8_t type, xcb_keysym_t keysym)
    {
        xcb_test_fake_input(connection_, type, Keycode(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    // Waits until the server has taken everything sent so far.
    void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_keycode_t minKeycode_ = 8;
    size_t perKeycode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
};
