/*
 * Checks, on an X server of the test's own, that a MessengerBox shown in front sits above other
 * windows while the keyboard stays with the window being typed in. The suite starts one server,
 * and points DISPLAY and Qt's platform at it before the QApplication is made. A second, raw xcb
 * connection then reads back what a window manager would read: Values and Text fetch a window
 * property by atom name, and InputFocus asks the server which window holds the keyboard.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Process.h"
#include "tools/messenger/qt/MessengerBox.h"

namespace zv::messenger {
namespace {

using namespace Qt::Literals::StringLiterals;

// The caller must release xcb replies with free, so wrapping each one frees it on every return
// path. A failed request gives a null reply, which callers check before use.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> Own(T* reply) {
    return {reply, &std::free};
}

// The box on a real X server of the test's own, where what a window manager reads can be
// seen: whether to give the new window the keyboard, and whether to keep it above others.
class MessengerBoxOnX11 : public testing::Test {
protected:
    // The environment must be set before QApplication is constructed, because Qt picks its
    // platform and display at that point.
    static void SetUpTestSuite() {
        server_ = new zvtest::XServer;
        setenv("DISPLAY", server_->Display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        app_ = new QApplication(argc_, argv_);
        // A separate connection, so that reads see the server's own state and not what Qt holds in
        // its cache.
        x_ = xcb_connect(server_->Display().c_str(), nullptr);
    }
    // Tears down in reverse order of setup, so that neither the connection nor Qt talks to a
    // server already gone.
    static void TearDownTestSuite() {
        xcb_disconnect(x_);
        delete app_;
        delete server_;
    }

    // With only_if_exists set to 0, a name the server has not seen is created rather than answered
    // with none. XCB_ATOM_NONE comes back only when the request itself fails.
    static xcb_atom_t Atom(const std::string& name) {
        const auto reply = Own(xcb_intern_atom_reply(
            x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The property as 32-bit values; empty when the window has none.
    static std::vector<std::uint32_t> Values(WId window, const std::string& name) {
        // The length argument counts 4-byte units, so at most 64 values are read.
        const auto reply =
            Own(xcb_get_property_reply(x_,
                                       xcb_get_property(x_, 0, static_cast<xcb_window_t>(window),
                                                        Atom(name), XCB_ATOM_ANY, 0, 64),
                                       nullptr));
        // A window without the property answers with format 0, which lands here as an empty
        // vector.
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        // The value length is in bytes, so dividing by four counts the values: a 12-byte value
        // gives three.
        return {values, values + xcb_get_property_value_length(reply.get()) / 4};
    }

    // Reads up to 1024 units (4096 bytes) as raw bytes, with no format check, so a UTF-8 name
    // comes back unchanged.
    static std::string Text(WId window, const std::string& name) {
        const auto reply =
            Own(xcb_get_property_reply(x_,
                                       xcb_get_property(x_, 0, static_cast<xcb_window_t>(window),
                                                        Atom(name), XCB_ATOM_ANY, 0, 1024),
                                       nullptr));
        if (!reply) return {};
        const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return {text, text + xcb_get_property_value_length(reply.get())};
    }

    static xcb_window_t InputFocus() {
        const auto reply = Own(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
        return reply ? reply->focus : xcb_window_t{XCB_NONE};
    }

    static inline zvtest::XServer* server_ = nullptr;
    static inline QApplication* app_ = nullptr;
    static inline xcb_connection_t* x_ = nullptr;
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals.
    static inline int argc_ = 1;
    static inline char name_[] = "messenger_box_x11_tests";
    static inline char* argv_[] = {name_, nullptr};
};

TEST_F(MessengerBoxOnX11, OpensAboveOtherWindowsWithoutTakingTheKeyboard) {
    QWidget typing;
    auto* line = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    line->setFocus();
    // The typing window must hold focus before the box appears, so the later checks show the box
    // did not take it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&typing));

    QPointer<MessengerBox> box = new MessengerBox(BoxText{false, "Добрый день!", "nick"});
    box->ShowInFront(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // Gives any focus change the box might cause time to arrive before the checks.
    QTest::qWait(100);

    // Focus is checked twice: once by the X server and once inside Qt.
    EXPECT_EQ(InputFocus(), static_cast<xcb_window_t>(typing.winId()));
    EXPECT_EQ(QApplication::activeWindow(), &typing);
    EXPECT_EQ(QApplication::focusWidget(), line);
    // A window manager gives a new window the keyboard unless its user time is zero.
    EXPECT_EQ(Values(box->winId(), "_NET_WM_USER_TIME"), std::vector<std::uint32_t>{0});
    const std::vector<std::uint32_t> state = Values(box->winId(), "_NET_WM_STATE");
    // The above-others request is one atom within the state list, so it is searched for rather
    // than compared whole.
    EXPECT_NE(std::find(state.begin(), state.end(), Atom("_NET_WM_STATE_ABOVE")), state.end());
    EXPECT_EQ(Text(box->winId(), "_NET_WM_NAME"), "Служба сообщений");
    // The box is created without a parent, so the test deletes it itself.
    delete box.data();
}

}  // namespace
}  // namespace zv::messenger
