#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "EndToEnd.h"
#include "Scenarios.h"
#include "core/Text.h"

namespace zve2e {

namespace {

using zv::operator""_cp1251;
using zvtest::ReadFile;
using zvtest::WaitUntil;

// A `net` that logs every call, prints a listing for `net view` (once no file "hold" is
// beside it) and records the arguments of `net send`, each ended by NUL.
constexpr std::string_view kFakeNet = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls.log"
if [ "$1" = view ]; then
    while [ -e "$dir/hold" ]; do sleep 0.05; done
    printf 'Server Name            Remark\r\n\r\n'
    printf -- '-------------------------------------------\r\n'
    printf '\\\\ALPHA                  Accounting\r\n\\\\beta\r\n'
    printf 'The command completed successfully.\r\n'
    exit 0
fi
printf '%s\0' "$@" > "$dir/send.part" && mv "$dir/send.part" "$dir/send.args"
)";

// The Linux program, started through a link from the other folder.
class LinuxTarget final : public Target {
public:
    void Install(const std::filesystem::path& app,
                 const std::filesystem::path& elsewhere) const override {
        std::filesystem::copy_file(ZAVORORA_EXECUTABLE, app / "zavorora");
        zvtest::WriteScript(app / "net", kFakeNet);
        std::filesystem::create_symlink(app / "zavorora", elsewhere / "zavorora");
    }
    void RemoveNet(const std::filesystem::path& app) const override {
        std::filesystem::remove(app / "net");
    }
    std::unique_ptr<Process> Start(const std::filesystem::path&,
                                   const std::filesystem::path& elsewhere) const override {
        return std::make_unique<Process>(
            std::vector<std::string>{(elsewhere / "zavorora").string()},
            Process::Options{.captureStdout = false, .quiet = true, .workingDir = elsewhere});
    }
    // Nor on the search path.
    std::unique_ptr<Process> StartWithoutNet(
        const std::filesystem::path& app, const std::filesystem::path& elsewhere) const override {
        const std::string path = std::getenv("PATH");
        ::setenv("PATH", elsewhere.c_str(), 1);
        auto program = Start(app, elsewhere);
        ::setenv("PATH", path.c_str(), 1);
        return program;
    }
    // As the C locale renders them: d MM yyyy, then the 24-hour time unless it is midnight,
    // spaces as "_".
    std::vector<std::string> Stamps(std::time_t from, std::time_t to) const override {
        std::vector<std::string> stamps;
        for (std::time_t t = from; t <= to; ++t) {
            std::tm local{};
            ::localtime_r(&t, &local);
            char text[64];
            const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
            std::strftime(text, sizeof text, midnight ? "_%m_%Y" : "_%m_%Y_%H:%M:%S", &local);
            stamps.push_back(std::to_string(local.tm_mday) + text);
        }
        return stamps;
    }
};

}  // namespace

const Target& TheTarget() {
    static const LinuxTarget target;
    return target;
}

namespace {

INSTANTIATE_TEST_SUITE_P(Desktops, EndToEndStarting,
                         ::testing::Values(Desktop{"NoWindowManager", false, true},
                                           Desktop{"WindowManager", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EndToEnd, TheAboutWindowHasNoTaskBarEntryAndTakesTurnsInFrontWithTheMainWindow) {
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    // The pointer moves away first: a move to where it already is never ends.
    const auto pressHelp = [&] {
        Xdotool({"mousemove", "0", "0"});
        Click(*window, kHelpX, kHelpY);
    };
    // Bottom to top, as the root lists its children.
    const auto above = [this](xcb_window_t upper, xcb_window_t lower) {
        std::vector<xcb_window_t> order;
        for (const Window& w : x_.TopLevelWindows()) order.push_back(w.id);
        return std::find(order.begin(), order.end(), upper) >
               std::find(order.begin(), order.end(), lower);
    };

    for (const char* showing : {"first", "again, hidden meanwhile"}) {
        SCOPED_TRACE(showing);
        pressHelp();
        const auto about =
            WaitForWindow(program->Pid(), [](const Window& w) { return w.title == "Помощь"; });
        ASSERT_TRUE(about);
        EXPECT_TRUE(x_.HasState(about->id, "_NET_WM_STATE_SKIP_TASKBAR"));
        // Owned by no window, so no window manager keeps it in front of the main one.
        EXPECT_FALSE(about->owned);
        EXPECT_TRUE(above(about->id, window->id));
        Xdotool({"windowraise", std::to_string(window->id)});
        EXPECT_TRUE(WaitUntil([&] { return above(window->id, about->id); }));
        pressHelp();
        EXPECT_TRUE(WaitUntil([&] { return above(about->id, window->id); }))
            << "the help button brings it to the front";

        Focus(*about);
        Xdotool({"key", "Escape"});
        ASSERT_TRUE(WaitUntil([&] { return !x_.Find(about->id).value_or(Window{}).viewable; }));
        x_.DropStates(about->id);
    }
}

TEST_F(EndToEnd, AProgramThatCannotTellItsFolderSaysSoAndFails) {
    // Started through a descriptor of its file, which is gone by then: removed while starting.
    const int executable = ::open((App() / "zavorora").c_str(), O_RDONLY);
    ASSERT_GE(executable, 0);
    std::filesystem::remove(App() / "zavorora");
    Process program({"/proc/self/fd/" + std::to_string(executable)},
                    {.captureStdout = true,
                     .quiet = false,
                     .workingDir = elsewhere_.Path(),
                     .captureStderr = true});
    ::close(executable);

    std::string output;
    while (const auto line = program.ReadLine(10s)) output += *line + '\n';
    EXPECT_EQ(program.Wait(10s), 1);
    // Qt may have a word of its own to say first.
    EXPECT_NE(output.find("zavorora: The program's own path is unknown\n"), std::string::npos)
        << output;
    EXPECT_EQ(Files().size(), 1u) << "more than its net";
}

// --- Nothing visible changes ---

QImage ToImage(const zvtest::XClient::Image& capture) {
    QImage image(capture.width, capture.height, QImage::Format_RGB32);
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            image.setPixel(
                x, y,
                0xff000000u | capture.pixels[static_cast<std::size_t>(y * capture.width + x)]);
    return image;
}

// The window's pixels once they stay the same for a while: nothing is left to paint.
QImage Settled(zvtest::XClient& x, xcb_window_t id) {
    std::optional<zvtest::XClient::Image> settled;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        const auto before = x.Capture(id);
        zvtest::SleepFor(150ms);
        const auto after = x.Capture(id);
        if (after && before == after) settled = after;
        return settled.has_value();
    }));
    return settled ? ToImage(*settled) : QImage();
}

// The window's icons, each a picture of its own.
std::vector<QImage> WindowIcons(zvtest::XClient& x, xcb_window_t id) {
    std::vector<QImage> icons;
    const std::vector<std::uint32_t> values = x.Icons(id);
    for (std::size_t i = 0; i + 2 <= values.size();) {
        const auto width = static_cast<int>(values[i]), height = static_cast<int>(values[i + 1]);
        i += 2;
        if (width <= 0 || height <= 0 ||
            values.size() - i < static_cast<std::size_t>(width * height))
            break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int p = 0; p < width * height; ++p, ++i)
            icon.setPixel(p % width, p / width, values[i]);
        icons.push_back(icon);
    }
    return icons;
}

// `actual` is `reference`, a picture in tests/e2e/data taken when this test was written,
// pixel for pixel. With ZAVORORA_SCREENSHOTS set, every picture taken is saved into that
// folder too, under the reference's name, which also makes new references.
void ExpectPixelsOf(const QImage& actual, const char* reference) {
    SCOPED_TRACE(reference);
    if (const char* folder = std::getenv("ZAVORORA_SCREENSHOTS"))
        actual.save(QString::fromUtf8(folder) + u'/' + QString::fromLatin1(reference));
    QImage expected(QString::fromUtf8(ZAVORORA_E2E_DATA "/") + QString::fromLatin1(reference));
    ASSERT_FALSE(expected.isNull()) << "no reference picture";
    expected.convertTo(actual.format());
    ASSERT_EQ(actual.size(), expected.size());
    int differing = 0;
    QPoint first;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << "the first at (" << first.x() << ", " << first.y() << ")";
}

// The windows at start, with the history open, scrolled to its widest entry, and the about
// window, and the main window's icons, as they looked. The history's widest entry is not its
// longest: ten DEL bytes, which the list's font measures narrower, make the longest narrower,
// so that the extent of the sideways scrolling shows how the widths were measured.
TEST_F(EndToEnd, LooksAsItDidPixelForPixel) {
    std::string history;
    for (int i = 0; i < 12; ++i)
        history += "13.12.2026_09:" + std::to_string(10 + i) + std::string(":00 ALPHA \"") +
                   std::string(u8"Сообщение номер "_cp1251) + std::to_string(i) + "\"\r\n";
    history +=
        "13.12.2026_10:00:00 * \"" + std::string(100, '\xE6') + std::string(10, '\x7F') + "\"\r\n";
    history += "13.12.2026_10:01:00 * \"" + std::string(105, '\xF8') + "\"\r\n";
    history +=
        "13.12.2026_10:02:00 beta \"a\x01"
        "b\x98"
        "c\td\"\r\n";
    history += std::string(u8"13.12.2026_10:03:00 beta \"Привет, мир!\""_cp1251) + "\r\n";
    zvtest::WriteFile(App() / "History.txt", history);
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    Focus(*window);
    // The pointer stays off the windows, which then show no control under it.
    const auto pointerAway = [] { Xdotool({"mousemove", "--sync", "0", "0"}); };
    pointerAway();
    ExpectPixelsOf(Settled(x_, window->id), "main-window.png");

    Click(*window, 204, 230);  // История
    ASSERT_TRUE(WaitUntil([&] { return x_.Find(window->id).value_or(Window{}).height == 509; }));
    pointerAway();
    ExpectPixelsOf(Settled(x_, window->id), "main-window-history.png");

    // Pages to the right through the history's horizontal scroll bar, as far as it goes.
    Xdotool({"mousemove", "--sync", "--window", std::to_string(window->id), "366", "451", "click",
             "--repeat", "8", "--delay", "50", "1"});
    pointerAway();
    ExpectPixelsOf(Settled(x_, window->id), "main-window-history-scrolled.png");

    const std::vector<QImage> icons = WindowIcons(x_, window->id);
    ASSERT_EQ(icons.size(), 2u);
    ExpectPixelsOf(icons[0], "window-icon-16.png");
    ExpectPixelsOf(icons[1], "window-icon-32.png");

    Click(*window, kHelpX, kHelpY);
    const auto about =
        WaitForWindow(program->Pid(), [](const Window& w) { return w.title == "Помощь"; });
    ASSERT_TRUE(about);
    pointerAway();
    ExpectPixelsOf(Settled(x_, about->id), "about-window.png");
}

struct Foreign {
    const char* name;
    std::vector<std::string> window;  // foreign_window's arguments
    bool blocks;
};

void PrintTo(const Foreign& c, std::ostream* out) {
    *out << c.name;
}

class EndToEndForeign : public EndToEnd, public ::testing::WithParamInterface<Foreign> {};

TEST_P(EndToEndForeign, AnotherProgramsWindowWithTheTitleBlocksOnlyWhenUnowned) {
    const zvtest::ForeignWindow foreign(x_, FOREIGN_WINDOW, GetParam().window);
    const auto program = Start();
    if (GetParam().blocks) {
        ExpectRefused(*program);
        EXPECT_EQ(Files().size(), 2u) << "more than the program and its net";
    } else {
        const auto window = WaitForMainWindow(program->Pid());
        ASSERT_TRUE(window);
        x_.RequestClose(window->id);
        EXPECT_EQ(program->Wait(10s), 0);
        EXPECT_TRUE(std::filesystem::exists(App() / "Zavorora.ini"));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, EndToEndForeign,
                         ::testing::Values(Foreign{"Unowned", {kTitle}, true},
                                           Foreign{"Owned", {kTitle, "--owned"}, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zve2e
