#include "EndToEnd.h"

#include <cstdlib>

namespace zve2e {

void EndToEnd::SetUp() {
    ::setenv("DISPLAY", server_.Display().c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);  // a known stamp format
    TheTarget().Install(App(), elsewhere_.Path());
    if (TheTarget().AddsKeys()) x_.AddKeys(U"ПриветЁжмр«№»");
    TheTarget().Prepare();
}

void EndToEnd::TearDown() {
    TheTarget().Finish();
}

// The Windows program's main window is owned by its hidden application window, the Linux
// program's by none: its size tells it from a box.
std::optional<Window> EndToEnd::WaitForMainWindow(pid_t pid) {
    return WaitForWindow(pid, [](const Window& w) {
        return w.title == kTitle && w.width == 392 && w.height == 253;
    });
}

std::optional<Window> EndToEnd::WaitForMessageBox(pid_t pid) {
    return WaitForWindow(
        pid, [](const Window& w) { return w.owned && w.title == kTitle && w.width != 392; });
}

bool EndToEnd::ShowsMainWindow(pid_t pid) {
    for (const Window& window : x_.TopLevelWindows())
        if (window.pid == pid && window.viewable && window.width == 392) return true;
    return false;
}

void EndToEnd::ExpectRefused(Process& copy) {
    const auto box = WaitForMessageBox(copy.Pid());
    ASSERT_TRUE(box) << "no \"Программа уже запущена.\" box";
    EXPECT_FALSE(ShowsMainWindow(copy.Pid()));
    Focus(*box);
    Xdotool({"key", "Return"});
    EXPECT_TRUE(copy.Wait(10s));
}

void EndToEnd::ExpectBoxAndClose(pid_t pid) {
    const auto box = WaitForMessageBox(pid);
    ASSERT_TRUE(box) << "no box";
    Focus(*box);
    Xdotool({"key", "Return"});
    EXPECT_TRUE(
        zvtest::WaitUntil([&] { return !x_.Exists(box->id) || !x_.Find(box->id)->viewable; }));
}

void EndToEnd::Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(zvtest::Run(args).status, 0) << args[1];
}

void EndToEnd::Type(const std::string& text) {
    Xdotool({"type", "--delay", std::to_string(TheTarget().TypingDelay()), text});
}

void EndToEnd::Focus(const Window& window) {
    Xdotool({"windowfocus", "--sync", std::to_string(window.id)});
}

void EndToEnd::Click(const Window& window, int x, int y) {
    Xdotool({"mousemove", "--sync", "--window", std::to_string(window.id), std::to_string(x),
             std::to_string(y), "click", "1"});
}

std::map<std::string, std::string> EndToEnd::Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(App()))
        files[entry.path().filename().string()] = zvtest::ReadFile(entry.path());
    return files;
}

}  // namespace zve2e
