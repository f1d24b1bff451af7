#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "core/Text.h"
#include "platform/Commands.h"
#include "tests/platform/Win32Folder.h"

namespace zv {
namespace {

using namespace std::chrono_literals;
using test::ReadBytes;
using test::WriteBytes;

// Sets an environment variable for the children started while it lives.
class Variable {
public:
    Variable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~Variable() { SetEnvironmentVariableW(name_, nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const wchar_t* name_;
};

// What the fake net.exe writes for these arguments: each after the name as UTF-8, NUL-ended.
std::string Written(const std::vector<std::string>& arguments) {
    std::string bytes;
    for (std::size_t i = 1; i < arguments.size(); ++i) bytes += Cp1251ToUtf8(arguments[i]) + '\0';
    return bytes;
}

class CommandsWin32 : public test::Win32Folder {
protected:
    void SetUp() override {
        Win32Folder::SetUp();
        programDir_ = folder_ / "program";
        std::filesystem::create_directory(programDir_);
    }

    void PutNet() const { std::filesystem::copy_file(FAKE_NET, programDir_ / "net.exe"); }
    std::filesystem::path Output() const { return folder_ / "Comps.txt"; }

    // Starts the command, waits for it and gives the number of 200 ms slices it took.
    int Run(const std::vector<std::string>& arguments) const {
        int slices = 0;
        MakeSystemCommandRunner(programDir_)->Start(arguments, Output())->Wait([&] { ++slices; });
        return slices;
    }

    // Launches the command and waits for the report of its end.
    std::optional<LaunchEnd> Launch(const std::vector<std::string>& arguments) const {
        std::promise<LaunchEnd> ended;
        auto future = ended.get_future();
        MakeSystemCommandRunner(programDir_)->Launch(arguments, [&ended](const LaunchEnd& end) {
            ended.set_value(end);
        });
        if (future.wait_for(60s) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    std::filesystem::path programDir_;
};

// Arguments the command line must carry through unchanged to the child's wmain.
const std::vector<std::string> kNastyArguments = {
    "",
    " ",
    "two words",
    "\"",
    "\"\"",
    "a\"b",
    "\\",
    "\\\\",
    "ends in a backslash\\",
    "ends in two\\\\",
    "\\\"",
    "a\\\\\"b",
    "\\\\server\\share",
    "C:\\Program Files\\",
    "tab\there",
    "multi-line\r\nmessage",
    "%PATH% ^& | < > !x!",
    "'single'",
    std::string(u8"Привет, Ёж «№1» — тест"_cp1251),
    std::string(u8"\"Кавычки\" и \\ обратная черта\\"_cp1251),
};

TEST_F(CommandsWin32, StartCarriesEveryArgumentToTheCommandUnchanged) {
    PutNet();
    for (const std::string& argument : kNastyArguments) {
        SCOPED_TRACE(Cp1251ToUtf8(argument));
        const std::vector<std::string> arguments = {"net", "send", argument, "after"};
        Run(arguments);
        EXPECT_EQ(ReadBytes(Output()), Written(arguments));
    }
    const std::vector<std::string> all = [] {
        std::vector<std::string> arguments = {"net"};
        arguments.insert(arguments.end(), kNastyArguments.begin(), kNastyArguments.end());
        return arguments;
    }();
    Run(all);
    EXPECT_EQ(ReadBytes(Output()), Written(all));
}

TEST_F(CommandsWin32, StartWritesTheOutputAndWaitsIn200MillisecondSlices) {
    PutNet();
    WriteBytes(Output(), "an old and much longer listing\r\n");
    const Variable sleep(L"ZV_FAKE_NET_SLEEP", L"500");
    const Variable errors(L"ZV_FAKE_NET_ERROR", L"not in the listing");
    EXPECT_GE(Run({"net", "view"}), 1);
    EXPECT_EQ(ReadBytes(Output()), std::string("view\0", 5));
}

TEST_F(CommandsWin32, StartReturnsWhileTheCommandRuns) {
    PutNet();
    const Variable sleep(L"ZV_FAKE_NET_SLEEP", L"1500");
    const auto command = MakeSystemCommandRunner(programDir_)->Start({"net", "view"}, Output());
    EXPECT_EQ(ReadBytes(Output()), "") << "the command ended before Start returned";
    command->Wait({});
    EXPECT_EQ(ReadBytes(Output()), std::string("view\0", 5));
    command->Wait({});  // a second wait ends at once
}

TEST_F(CommandsWin32, AMissingNetLeavesAnEmptyOutputAndNoWait) {
    // No net.exe beside the program: neither the system's own nor any other is started.
    for (const char* name : {"net", "cmd", "..\\program\\net"}) {
        SCOPED_TRACE(name);
        WriteBytes(Output(), "an old listing\r\n");
        EXPECT_EQ(Run({name, "view"}), 0);
        ASSERT_TRUE(std::filesystem::exists(Output()));
        EXPECT_EQ(ReadBytes(Output()), "");
    }
}

TEST_F(CommandsWin32, AnOutputThatCannotBeCreatedStartsNothing) {
    PutNet();
    const auto output = folder_ / "missing folder" / "Comps.txt";
    int slices = 0;
    MakeSystemCommandRunner(programDir_)->Start({"net", "view"}, output)->Wait([&slices] {
        ++slices;
    });
    EXPECT_EQ(slices, 0);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(CommandsWin32, LaunchReportsTheExitCodeAndTheStandardError) {
    PutNet();
    const Variable arguments(L"ZV_FAKE_NET_ARGS", L"error");
    const Variable text(L"ZV_FAKE_NET_ERROR", L"\r\nКомпьютер PC не найден.");
    const Variable code(L"ZV_FAKE_NET_EXIT", L"2");
    const std::vector<std::string> sent = {"net", "send", "PC", "multi-line\r\n\"quoted\" \\"};
    const auto end = Launch(sent);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->started);
    EXPECT_EQ(end->exitCode, 2u);
    EXPECT_TRUE(end->Failed());
    EXPECT_EQ(end->errors,
              Utf8ToCp1251(Written(sent)) + std::string(u8"\r\nКомпьютер PC не найден."_cp1251));
}

TEST_F(CommandsWin32, LaunchOfASendThatWorkedReportsNoFailure) {
    PutNet();
    const auto end = Launch({"net", "send", "*", "hello"});
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->Failed());
    EXPECT_EQ(end->errors, "");
}

TEST_F(CommandsWin32, LaunchOfAMissingNetSaysWhyAtOnce) {
    std::optional<LaunchEnd> reported;
    MakeSystemCommandRunner(programDir_)
        ->Launch({"net", "send", "PC", "hi"}, [&](const LaunchEnd& end) { reported = end; });
    ASSERT_TRUE(reported);
    EXPECT_FALSE(reported->started);
    EXPECT_TRUE(reported->Failed());
    EXPECT_NE(reported->errors.find(PathText(programDir_ / "net.exe")), std::string::npos)
        << reported->errors;
}

}  // namespace
}  // namespace zv
