#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XClient.h"

// What the end-to-end tests of both builds share: the program copied into a folder of its
// own with a stand-in `net` beside it, started from another folder, which is also its current
// directory, under an Xvfb of the test's own and driven with xdotool.
namespace zve2e {

using namespace std::chrono_literals;
using zvtest::Process;
using Window = zvtest::XClient::Window;

inline const std::string kTitle = "Zavorora  ver 1.0";

// Client coordinates of the controls the tests press.
constexpr int kToAllX = 18, kToAllY = 50;
constexpr int kMessageX = 190, kMessageY = 140;
constexpr int kSendX = 52, kSendY = 230;
constexpr int kClearX = 132, kClearY = 230;
constexpr int kHistoryX = 204, kHistoryY = 230;
constexpr int kHelpX = 276, kHelpY = 230;
constexpr int kCloseX = 348, kCloseY = 230;
// The history list's first entry.
constexpr int kFirstEntryX = 60, kFirstEntryY = 290;

// The build under test: the Linux program, or Zavorora.exe under Wine. Each test executable
// defines TheTarget().
class Target {
public:
    virtual ~Target() = default;

    // Puts the program and a stand-in `net` into `app`. The stand-in logs each call, with
    // its arguments joined by spaces, to calls.log beside it; `view` waits while a file
    // "hold" is there, then lists ALPHA and beta; `send` writes its arguments, each as UTF-8
    // ended by NUL, to send.args.
    virtual void Install(const std::filesystem::path& app,
                         const std::filesystem::path& elsewhere) const = 0;
    virtual void RemoveNet(const std::filesystem::path& app) const = 0;
    // Gets the system ready on the test's display (DISPLAY is set) and starts the program.
    virtual void Prepare() const {}
    virtual std::unique_ptr<Process> Start(const std::filesystem::path& app,
                                           const std::filesystem::path& elsewhere) const = 0;
    // Starts it where no `net` can be found at all.
    virtual std::unique_ptr<Process> StartWithoutNet(const std::filesystem::path& app,
                                                     const std::filesystem::path& elsewhere) const {
        return Start(app, elsewhere);
    }
    // Stops what Prepare started.
    virtual void Finish() const {}
    // Whether the test gives each character it types a key of its own first (see
    // XClient::AddKeys); Wine reads the keyboard map once and drops such keys.
    virtual bool AddsKeys() const { return true; }
    // Milliseconds between typed characters. xdotool gives a character without a key of its
    // own a spare key for the moment it types it: a slow reader must be given more time.
    virtual int TypingDelay() const { return 30; }
    // Whether a send that `net` refused is told in a box, which then waits for OK.
    virtual bool TellsFailedSends() const { return false; }
    // The history stamps the program can have written between `from` and `to`.
    virtual std::vector<std::string> Stamps(std::time_t from, std::time_t to) const = 0;
};

const Target& TheTarget();

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path App() const { return app_.Path(); }
    std::unique_ptr<Process> Start() const { return TheTarget().Start(App(), elsewhere_.Path()); }

    // The viewable window of `pid` that `is` picks, once it shows.
    template <typename F>
    std::optional<Window> WaitForWindow(pid_t pid, F is) {
        std::optional<Window> found;
        zvtest::WaitUntil([&] {
            for (const Window& window : x_.TopLevelWindows())
                if (window.pid == pid && window.viewable && is(window)) found = window;
            return found.has_value();
        });
        return found;
    }
    std::optional<Window> WaitForMainWindow(pid_t pid);
    std::optional<Window> WaitForMessageBox(pid_t pid);
    bool ShowsMainWindow(pid_t pid);

    // The copy shows "Программа уже запущена." instead of its main window, and ends after OK.
    void ExpectRefused(Process& copy);
    // A message box of `pid` shows; Enter closes it.
    void ExpectBoxAndClose(pid_t pid);

    static void Xdotool(std::vector<std::string> args);
    static void Type(const std::string& text);
    static void Focus(const Window& window);
    static void Click(const Window& window, int x, int y);

    // Comps.txt is deleted by the end of the start-up. On Windows the file goes once the last
    // handle to it is closed, which a console of `net view` may hold a little longer.
    bool ListingGone() const {
        return zvtest::WaitUntil([&] { return !std::filesystem::exists(App() / "Comps.txt"); }, 2s);
    }

    // Every file of the program's folder with its bytes.
    std::map<std::string, std::string> Files() const;

    zvtest::XServer server_;
    zvtest::XClient x_{server_.Display()};
    zvtest::TempDir app_;
    zvtest::TempDir elsewhere_;
};

}  // namespace zve2e
