#include <ctime>

#include "EndToEnd.h"
#include "Scenarios.h"

// Zavorora.exe of the Windows build under Wine, in a Wine prefix of the build's own whose
// wineserver is started for each test on the test's display and stopped after it.
namespace zve2e {

namespace {

using zvtest::ReadFile;
using zvtest::WaitUntil;

const std::string kWineRun = ZAVORORA_SOURCE_DIR "/cmake/wine-run";

void StopWineServer() {
    zvtest::Run({"env", "WINEPREFIX=" WINE_PREFIX, "/usr/lib/wine/wineserver64", "-k"});
    zvtest::Run({"env", "WINEPREFIX=" WINE_PREFIX, "/usr/lib/wine/wineserver64", "-w"});
}

class WineTarget final : public Target {
public:
    void Install(const std::filesystem::path& app, const std::filesystem::path&) const override {
        std::filesystem::copy_file(ZAVORORA_WINDOWS_BUILD "/bin/Zavorora.exe",
                                   app / "Zavorora.exe");
        std::filesystem::copy_file(ZAVORORA_WINDOWS_BUILD "/tests/e2e/e2e_fake_net.exe",
                                   app / "net.exe");
    }
    void RemoveNet(const std::filesystem::path& app) const override {
        std::filesystem::remove(app / "net.exe");
    }
    // A server left by a test that failed would draw on a display that is gone.
    void Prepare() const override {
        StopWineServer();
        ASSERT_EQ(zvtest::Run({kWineRun, WINE_PREFIX, "wineboot"}).status, 0);
    }
    std::unique_ptr<Process> Start(const std::filesystem::path& app,
                                   const std::filesystem::path& elsewhere) const override {
        return std::make_unique<Process>(
            std::vector<std::string>{kWineRun, WINE_PREFIX, (app / "Zavorora.exe").string()},
            Process::Options{.captureStdout = false, .quiet = true, .workingDir = elsewhere});
    }
    void Finish() const override { StopWineServer(); }
    bool AddsKeys() const override { return false; }
    int TypingDelay() const override { return 100; }
    bool TellsFailedSends() const override { return true; }
    // As Wine renders them for the C locale, English (United States): M/d/yyyy, then the
    // 12-hour time with its marker unless it is midnight, spaces as "_".
    std::vector<std::string> Stamps(std::time_t from, std::time_t to) const override {
        std::vector<std::string> stamps;
        for (std::time_t t = from; t <= to; ++t) {
            std::tm local{};
            ::localtime_r(&t, &local);
            const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
            char time[32];
            std::strftime(time, sizeof time, ":%M:%S_%p", &local);
            std::string stamp = std::to_string(local.tm_mon + 1) + '/' +
                                std::to_string(local.tm_mday) + '/' +
                                std::to_string(local.tm_year + 1900);
            if (!midnight) stamp += '_' + std::to_string((local.tm_hour + 11) % 12 + 1) + time;
            stamps.push_back(stamp);
        }
        return stamps;
    }
};

}  // namespace

const Target& TheTarget() {
    static const WineTarget target;
    return target;
}

namespace {

// The Windows program's own window, not X11's, is what another copy finds: no X window of
// the first copy is looked at, and no window manager takes part.
INSTANTIATE_TEST_SUITE_P(Desktops, EndToEndStarting,
                         ::testing::Values(Desktop{"NoWindowManager", false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

// net.exe's console window closes as it ends, so a send that failed is told in a box.
TEST_F(EndToEnd, ASendThatNetRefusesIsToldInABox) {
    zvtest::WriteFile(App() / "fail", "");
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    Focus(*window);
    Click(*window, kMessageX, kMessageY);
    Type("hi");
    Click(*window, kSendX, kSendY);

    ExpectBoxAndClose(program->Pid());
    EXPECT_EQ(ReadFile(App() / "send.args"), std::string("send\0*\0hi\0", 10));
    EXPECT_TRUE(program->Running());
}

}  // namespace
}  // namespace zve2e
