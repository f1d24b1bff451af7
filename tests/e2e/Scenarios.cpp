#include <algorithm>
#include <ctime>

#include "EndToEnd.h"
#include "Scenarios.h"
#include "core/Text.h"

// The scenarios both builds go through, the Linux program and Zavorora.exe under Wine.
namespace zve2e {
namespace {

using zv::operator""_cp1251;
using zvtest::ReadFile;
using zvtest::WaitUntil;

TEST_F(EndToEnd, SendsATypedCyrillicMessageToThePickedComputer) {
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(ListingGone());

    Focus(*window);
    Click(*window, kToAllX, kToAllY);  // untick "Всем": the list opens at "<Не выбран>"
    Xdotool({"key", "Tab", "Down", "Down", "Tab"});  // ALPHA, then the message area
    Type("Привет, Ёж!");
    Xdotool({"key", "Return"});
    Type("мир «№1»");
    const std::time_t before = std::time(nullptr);
    Click(*window, kSendX, kSendY);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(App() / "send.args"); }));
    const std::time_t after = std::time(nullptr);

    const std::string message = "Привет, Ёж!\r\nмир «№1»";
    EXPECT_EQ(ReadFile(App() / "send.args"), std::string("send\0ALPHA\0", 11) + message + '\0');
    EXPECT_EQ(ReadFile(App() / "calls.log"), "view\nsend ALPHA " + message + "\n");

    const std::string history = ReadFile(App() / "History.txt");
    const std::string record = std::string(u8R"( ALPHA "Привет, Ёж!\nмир «№1»")"_cp1251) + "\r\n";
    bool stamped = false;
    for (const std::string& stamp : TheTarget().Stamps(before, after))
        stamped |= history == stamp + record;
    EXPECT_TRUE(stamped) << history;

    Click(*window, kCloseX, kCloseY);
    EXPECT_EQ(program->Wait(10s), 0);
    EXPECT_EQ(ReadFile(App() / "Zavorora.ini"), "[Option]\r\nToAll=0\r\nSaveHistory=1\r\n");
}

TEST_F(EndToEnd, ASecondCopyReportsTheFirstAndLeavesItsFilesAlone) {
    zvtest::WriteFile(App() / "History.txt", "13.12.2026_10:00:00 * \"hello\"\r\n");
    const auto first = Start();
    const auto window = WaitForMainWindow(first->Pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(ListingGone());
    const auto files = Files();

    const auto second = Start();
    ExpectRefused(*second);
    EXPECT_EQ(Files(), files);

    // The first copy still runs; its close box writes the settings.
    EXPECT_TRUE(first->Running());
    x_.RequestClose(window->id);
    EXPECT_EQ(first->Wait(10s), 0);
    EXPECT_EQ(ReadFile(App() / "Zavorora.ini"), "[Option]\r\nToAll=1\r\nSaveHistory=1\r\n");
    EXPECT_EQ(ReadFile(App() / "calls.log"), "view\n");
}

TEST_F(EndToEnd, WithoutNetTheListHoldsTheTwoFixedEntries) {
    TheTarget().RemoveNet(App());
    const auto program = TheTarget().StartWithoutNet(App(), elsewhere_.Path());

    // No error box came first: the window opens at once.
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(ListingGone());
    // The send cannot start `net`: the Windows build tells so.
    const auto sendFails = [&] {
        if (TheTarget().TellsFailedSends()) ExpectBoxAndClose(program->Pid());
        Focus(*window);
    };

    // The reset ran, "Всем" is ticked: the message goes to everyone.
    Focus(*window);
    Xdotool({"key", "Tab"});  // past the disabled drop-down into the message area
    Type("hi");
    Click(*window, kSendX, kSendY);
    sendFails();
    // Unticked, the drop-down ends at "<Всем>" two entries down: no third one.
    Click(*window, kToAllX, kToAllY);
    Xdotool({"key", "Tab", "Down", "Down"});
    Click(*window, kSendX, kSendY);
    sendFails();

    std::string history;
    ASSERT_TRUE(WaitUntil([&] {
        history = ReadFile(App() / "History.txt");
        return std::count(history.begin(), history.end(), '\n') == 2;
    })) << history;
    const auto first = history.find('\n');
    for (const std::string& record : {history.substr(0, first + 1), history.substr(first + 1)})
        EXPECT_TRUE(record.ends_with(" * \"hi\"\r\n")) << record;
    EXPECT_EQ(Files().size(), 2u) << "more than the program and its history";
}

// Each rejected send shows one warning box, and nothing is sent or recorded.
TEST_F(EndToEnd, ASendThatBreaksARuleShowsABoxAndSendsNothing) {
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    Focus(*window);
    bool toAll = true;
    for (const RejectedSend& c : kRejectedSends) {
        SCOPED_TRACE(c.name);
        Click(*window, kClearX, kClearY);  // the message empty
        // Ticked, or ticked and unticked: the drop-down back at "<Не выбран>" with the focus
        // on the box, one Tab before it.
        if (!toAll) Click(*window, kToAllX, kToAllY);
        if (!c.toAll) {
            Click(*window, kToAllX, kToAllY);
            Xdotool({"key", "Tab"});
            for (int i = 0; i < c.recipientDowns; ++i) Xdotool({"key", "Down"});
        }
        toAll = c.toAll;
        Click(*window, kMessageX, kMessageY);
        if (*c.message != '\0') Type(c.message);
        Click(*window, kSendX, kSendY);
        ExpectBoxAndClose(program->Pid());
        Focus(*window);
    }
    EXPECT_FALSE(std::filesystem::exists(App() / "send.args"));
    EXPECT_FALSE(std::filesystem::exists(App() / "History.txt"));
    EXPECT_EQ(ReadFile(App() / "calls.log"), "view\n");
}

// A history entry clicked comes back into the form and goes again as it was.
TEST_F(EndToEnd, AHistoryEntryIsRecalledAndSentAgain) {
    const std::string record(u8R"(13.12.2026_10:00:00 beta "Ещё раз\nвторая")"_cp1251);
    zvtest::WriteFile(App() / "History.txt", record + "\r\n");
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    Focus(*window);
    Click(*window, kHistoryX, kHistoryY);
    ASSERT_TRUE(WaitUntil([&] { return x_.Find(window->id).value_or(Window{}).height == 509; }));

    Click(*window, kFirstEntryX, kFirstEntryY);
    Click(*window, kSendX, kSendY);

    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(App() / "send.args"); }));
    EXPECT_EQ(ReadFile(App() / "send.args"),
              std::string("send\0beta\0", 10) + "Ещё раз\r\nвторая" + std::string(1, '\0'));
    const std::string history = ReadFile(App() / "History.txt");
    EXPECT_TRUE(history.starts_with(record + "\r\n")) << history;
    EXPECT_TRUE(history.ends_with(std::string(u8R"( beta "Ещё раз\nвторая")"_cp1251) + "\r\n"))
        << history;
}

TEST_F(EndToEnd, TheAboutWindowOpensAndEscapeHidesIt) {
    const auto program = Start();
    const auto window = WaitForMainWindow(program->Pid());
    ASSERT_TRUE(window);
    Focus(*window);
    Click(*window, kHelpX, kHelpY);
    const auto about = WaitForWindow(program->Pid(), [](const Window& w) {
        return w.title == "Помощь" && w.width == 392 && w.height == 423;
    });
    ASSERT_TRUE(about);

    Focus(*about);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return !x_.Find(about->id).value_or(Window{}).viewable; }));
    EXPECT_TRUE(program->Running());
}

TEST_P(EndToEndStarting, ACopyStartedWhileTheFirstWaitsForItsListingIsRefused) {
    if (GetParam().windowManager) x_.SetClientList(std::vector<xcb_window_t>{});
    zvtest::WriteFile(App() / "hold", "");
    const auto first = Start();
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(App() / "calls.log") == "view\n"; }, 60s));

    // While it waits, the first copy has one window with the title, which no one sees yet.
    if (GetParam().titledWindowWhileStarting) {
        std::vector<Window> titled;
        for (const Window& window : x_.TopLevelWindows())
            if (window.title == kTitle && !window.owned) titled.push_back(window);
        ASSERT_EQ(titled.size(), 1u);
        EXPECT_EQ(titled[0].pid, first->Pid());
        EXPECT_FALSE(titled[0].viewable);
    }
    const auto files = Files();

    const auto second = Start();
    ExpectRefused(*second);
    EXPECT_EQ(Files(), files);

    // The first copy opens with its listing: ALPHA is the drop-down's third entry.
    std::filesystem::remove(App() / "hold");
    const auto window = WaitForMainWindow(first->Pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(ListingGone());
    Focus(*window);
    Click(*window, kToAllX, kToAllY);
    Xdotool({"key", "Tab", "Down", "Down", "Tab"});
    Type("hi");
    Click(*window, kSendX, kSendY);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(App() / "send.args"); }));
    EXPECT_EQ(ReadFile(App() / "send.args"), std::string("send\0ALPHA\0hi\0", 14));
    EXPECT_EQ(ReadFile(App() / "calls.log"), "view\nsend ALPHA hi\n");
}

}  // namespace
}  // namespace zve2e
