#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <memory>
#include <optional>

#include "core/Design.h"
#include "core/Form1Presenter.h"
#include "platform/Commands.h"
#include "platform/Files.h"
#include "platform/InstanceGuardWin32.h"
#include "platform/Regional.h"
#include "win32/Controls.h"
#include "win32/Unit1.h"
#include "win32/Unit2.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";

// The program's own hidden top-level window: it carries the title another copy looks for and
// owns the program's windows, which the guard therefore skips.
HWND CreateApplicationWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = zv::win32::LoadProgramIcon(32);
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, kApplicationClass,
                           zv::win32::Wide(zv::design::kApplicationTitle).c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Tab, arrows and the default keys work as in a dialog; keys pressed in the about window
// reach it before its controls; Escape in the main window, which has no use for it, does not
// reach the message area, which would close the window with it.
int RunMessageLoop(zv::win32::TForm1& form1, std::optional<zv::win32::TForm2>& form2) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        const HWND root = GetAncestor(message.hwnd, GA_ROOT);
        const bool inForm2 = form2 && root == form2->Handle();
        if (message.message == WM_KEYDOWN) {
            if (inForm2) form2->FormKeyDown(message.wParam);
            if (root == form1.Handle() && message.wParam == VK_ESCAPE) continue;
        }
        if ((root == form1.Handle() || inForm2) && IsDialogMessageW(root, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void ShowFatal(const std::exception& error) {
    MessageBoxW(nullptr, zv::win32::Wide(zv::StandardErrorText(error.what())).c_str(),
                zv::win32::Wide(zv::design::kApplicationTitle).c_str(), MB_ICONSTOP | MB_OK);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // First of all, so that a copy started from now on finds this one.
    const HWND application = CreateApplicationWindow();
    try {
        const std::filesystem::path programDir = zv::ProgramDir();
        const std::unique_ptr<zv::CommandRunner> commands = zv::MakeSystemCommandRunner(programDir);
        const std::unique_ptr<zv::InstanceGuard> guard =
            zv::MakeInstanceGuard(application, std::string(zv::design::kApplicationTitle));
        zv::win32::TForm1 form1(
            {programDir, *commands, *guard, zv::SystemRegionalFormats(), application});
        // Made when first asked for: the main window opens sooner.
        std::optional<zv::win32::TForm2> form2;
        form1.SetAboutWindow([&form2, application] { return &form2.emplace(application); });
        form1.Show();
        return RunMessageLoop(form1, form2);
    } catch (const std::exception& error) {
        ShowFatal(error);
        return 1;
    }
}
