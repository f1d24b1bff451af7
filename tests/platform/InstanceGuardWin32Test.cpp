#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InstanceGuardWin32.h"

namespace zv {
namespace {

constexpr char kTitle[] = "Zavorora  ver 1.0";

// Top-level windows, hidden, destroyed with the object.
class Windows {
public:
    Windows() = default;
    ~Windows() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) DestroyWindow(*it);
    }
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    HWND Make(const std::string& title, HWND owner = nullptr) {
        const std::wstring wide(title.begin(), title.end());
        const HWND window = CreateWindowExW(0, L"STATIC", wide.c_str(), WS_POPUP, 0, 0, 10, 10,
                                            owner, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr) << "window " << GetLastError();
        made_.push_back(window);
        return window;
    }

private:
    std::vector<HWND> made_;
};

// `guardTitle` is what the guard looks for, `otherTitle` the title of a window that is not
// the guard's own application window.
struct Case {
    const char* name;
    std::string guardTitle;
    std::string otherTitle;
    bool owned;
    bool anotherCopy;
};

const std::string kLong(200, 'x');
const std::string kLongOther = kLong.substr(0, 127) + std::string(73, 'y');

const Case kCases[] = {
    {"an unowned window of that title", kTitle, kTitle, false, true},
    {"an owned window of that title", kTitle, kTitle, true, false},
    {"another letter case", kTitle, "zavorora  ver 1.0", false, false},
    {"one space before ver", kTitle, "Zavorora ver 1.0", false, false},
    {"the title and more", kTitle, std::string(kTitle) + std::string(183, ' '), false, false},
    {"the title's start", kTitle, "Zavorora  ver 1.", false, false},
    {"the same 200 characters", kLong, kLong, false, true},
    // Only 127 characters of a title are read.
    {"200 characters, the first 127 alike", kLong, kLongOther, false, true},
    {"200 characters, the 127th unlike", kLong, kLong.substr(0, 126) + "y" + kLong.substr(127),
     false, false},
};

TEST(InstanceGuardWin32, ComparesTheTitlesOfUnownedTopLevelWindows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Windows windows;
        const HWND own = windows.Make(c.guardTitle);
        windows.Make(c.otherTitle, c.owned ? own : nullptr);
        EXPECT_EQ(MakeInstanceGuard(own, c.guardTitle)->AnotherCopyRuns(), c.anotherCopy);
    }
}

TEST(InstanceGuardWin32, SkipsItsOwnApplicationWindowWhereverItStands) {
    Windows windows;
    const HWND below = windows.Make("Below");
    const HWND own = windows.Make(kTitle);
    windows.Make("Above");
    EXPECT_FALSE(MakeInstanceGuard(own, kTitle)->AnotherCopyRuns());
    // Below another window of the title in Z order, and above it.
    const HWND other = windows.Make(kTitle);
    for (const HWND after : {HWND_TOP, below}) {
        SetWindowPos(own, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        EXPECT_TRUE(MakeInstanceGuard(own, kTitle)->AnotherCopyRuns());
    }
    DestroyWindow(other);
    EXPECT_FALSE(MakeInstanceGuard(own, kTitle)->AnotherCopyRuns());
}

}  // namespace
}  // namespace zv
