#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRasterWindow>
#include <cstdlib>
#include <memory>

#include "XClient.h"
#include "platform/InstanceGuardQt.h"

namespace {

using zvtest::ForeignWindow;

const std::string kTitle = "Zavorora  ver 1.0";

// A real X server of the test's own, with this process as a Qt client of it.
class X11Guard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new zvtest::XServer;
        ::setenv("DISPLAY", server_->Display().c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        app_ = new QGuiApplication(argc_, argv_);
        x_ = new zvtest::XClient(server_->Display());
    }
    static void TearDownTestSuite() {
        delete x_;
        delete app_;
        delete server_;
    }

    static bool AnotherCopyRuns(const std::string& title = kTitle) {
        return zv::MakeInstanceGuard(title)->AnotherCopyRuns();
    }

    static inline zvtest::XServer* server_ = nullptr;
    static inline QGuiApplication* app_ = nullptr;
    static inline zvtest::XClient* x_ = nullptr;
    static inline int argc_ = 1;
    static inline char name_[] = "x11_guard_tests";
    static inline char* argv_[] = {name_, nullptr};
};

struct Case {
    const char* name;
    std::vector<std::string> window;  // foreign_window's arguments
    bool blocks;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class X11GuardWindows : public X11Guard, public ::testing::WithParamInterface<Case> {};

TEST_P(X11GuardWindows, OnlyAnUnownedWindowWithTheExactTitleBlocks) {
    const ForeignWindow window(*x_, FOREIGN_WINDOW, GetParam().window);
    EXPECT_EQ(AnotherCopyRuns(), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, X11GuardWindows,
    ::testing::Values(Case{"Unowned", {kTitle}, true},
                      Case{"UnownedWithWmNameOnly", {kTitle, "--wm-name-only"}, true},
                      Case{"NotMappedYet", {kTitle, "--unmapped"}, true},
                      Case{"Owned", {kTitle, "--owned"}, false},
                      Case{"OtherLetterCase", {"zavorora  ver 1.0"}, false},
                      Case{"OneSpace", {"Zavorora ver 1.0"}, false},
                      Case{"Longer", {kTitle + " "}, false},
                      Case{"Shorter", {"Zavorora  ver 1."}, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(X11Guard, NoWindowNoCopy) {
    EXPECT_FALSE(AnotherCopyRuns());
}

TEST_F(X11Guard, ComparesTheFirst127CharactersOfATitle) {
    const std::string title(127, 'z');
    const ForeignWindow window(*x_, FOREIGN_WINDOW, {title + "tail"});
    EXPECT_TRUE(AnotherCopyRuns(title));
}

TEST_F(X11Guard, SkipsItsOwnWindows) {
    QRasterWindow own;
    own.setTitle(QString::fromStdString(kTitle));
    own.resize(100, 50);
    own.show();
    QRasterWindow notShown;
    notShown.setTitle(QString::fromStdString(kTitle));
    notShown.create();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QGuiApplication::processEvents();
        return own.isExposed();
    }));
    EXPECT_FALSE(AnotherCopyRuns());

    const ForeignWindow window(*x_, FOREIGN_WINDOW, {kTitle});
    EXPECT_TRUE(AnotherCopyRuns());
}

// A window manager moves each window it maps into a frame of its own, a child of the root
// that has no title, and lists the window among its clients.
TEST_F(X11Guard, FindsAFramedWindowThroughTheWindowManagersClientList) {
    const ForeignWindow framed(*x_, FOREIGN_WINDOW, {kTitle, "--framed"});
    const ForeignWindow other(*x_, FOREIGN_WINDOW, {"Another program"});
    // A listed window that is gone by now is passed over.
    x_->SetClientList(std::vector<xcb_window_t>{other.Id(), 0x3ffffff});
    EXPECT_FALSE(AnotherCopyRuns());
    x_->SetClientList(std::vector<xcb_window_t>{other.Id(), framed.Id()});
    EXPECT_TRUE(AnotherCopyRuns());
    x_->SetClientList(std::nullopt);
}

// A starting copy's window is not mapped yet, so its window manager does not list it.
TEST_F(X11Guard, FindsAWindowThatTheWindowManagerDoesNotList) {
    const ForeignWindow starting(*x_, FOREIGN_WINDOW, {kTitle, "--unmapped"});
    const ForeignWindow other(*x_, FOREIGN_WINDOW, {"Another program"});
    x_->SetClientList(std::vector<xcb_window_t>{other.Id()});
    EXPECT_TRUE(AnotherCopyRuns());
    x_->SetClientList(std::nullopt);
}

}  // namespace
