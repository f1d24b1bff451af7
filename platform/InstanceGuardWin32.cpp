#include "platform/InstanceGuardWin32.h"

#include "platform/Win32.h"

namespace zv {
namespace {

constexpr std::size_t kTitleRead = 127;

class Win32InstanceGuard final : public InstanceGuard {
public:
    Win32InstanceGuard(HWND applicationWindow, std::string title)
        : own_(applicationWindow), title_(win32::Wide(title)) {
        if (title_.size() > kTitleRead) title_.resize(kTitleRead);
    }

    bool AnotherCopyRuns() override {
        for (HWND window = GetWindow(own_, GW_HWNDFIRST); window;
             window = GetWindow(window, GW_HWNDNEXT)) {
            if (window == own_ || GetWindow(window, GW_OWNER)) continue;
            wchar_t text[kTitleRead + 1];
            const int length = GetWindowTextW(window, text, std::size(text));
            if (std::wstring_view(text, static_cast<std::size_t>(std::max(length, 0))) == title_)
                return true;
        }
        return false;
    }

private:
    HWND own_;
    std::wstring title_;
};

}  // namespace

std::unique_ptr<InstanceGuard> MakeInstanceGuard(HWND applicationWindow, std::string title) {
    return std::make_unique<Win32InstanceGuard>(applicationWindow, std::move(title));
}

}  // namespace zv
