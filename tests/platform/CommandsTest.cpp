#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "Process.h"
#include "core/Text.h"
#include "platform/Commands.h"

namespace {

using namespace std::chrono_literals;
using zvtest::ReadFile;
using zvtest::TempDir;
using zvtest::WaitUntil;
using zvtest::WriteScript;
using zv::operator""_cp1251;

// A shell script for a fake `net`; the tests change the search path, not the script.
std::string Script(std::string_view body) {
    return "#!/bin/sh\nPATH=/usr/bin:/bin\n" + std::string(body);
}

// A `net` that writes its arguments, each ended by NUL, into `record` once it has slept.
std::string RecordingNet(const std::filesystem::path& record, std::string_view sleep = "0") {
    return Script("sleep " + std::string(sleep) + "\nprintf '%s\\0' \"$@\" > '" + record.string() +
                  ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n");
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", searchDir_.Path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    std::filesystem::path Record() const { return work_.Path() / "args"; }
    std::filesystem::path Output() const { return work_.Path() / "Comps.txt"; }

    void Run(const std::vector<std::string>& arguments, int* slices = nullptr) {
        zv::MakeSystemCommandRunner(programDir_.Path())->RunAndWait(arguments, Output(), [slices] {
            if (slices) ++*slices;
        });
    }

    TempDir programDir_;
    TempDir searchDir_;
    TempDir work_;
    std::string savedPath_;
};

TEST_F(Commands, LooksBesideTheExecutableBeforeTheSearchPath) {
    WriteScript(searchDir_.Path() / "net", "#!/bin/sh\necho path\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "path\n");

    WriteScript(programDir_.Path() / "net", "#!/bin/sh\necho beside\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "beside\n");
}

TEST_F(Commands, SkipsAFileBesideTheExecutableThatIsNoProgram) {
    zvtest::WriteFile(programDir_.Path() / "net", "not a program");
    WriteScript(searchDir_.Path() / "net", "#!/bin/sh\necho path\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "path\n");
}

TEST_F(Commands, IgnoresTheCurrentDirectory) {
    WriteScript(work_.Path() / "net", "#!/bin/sh\necho current\n");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(work_.Path());
    Run({"net", "view"});
    std::filesystem::current_path(saved);
    EXPECT_EQ(ReadFile(Output()), "");
}

TEST_F(Commands, ArgumentsArriveAsUtf8WithNoShellInBetween) {
    WriteScript(programDir_.Path() / "net", RecordingNet(Record()));
    const std::string cyrillic(u8"Привет, Ёж «№1»"_cp1251);
    const std::vector<std::string> arguments = {
        "net",
        "send",
        "*",
        cyrillic + "\r\n$(touch pwned) `touch pwned2` $HOME ; 'x' \"y\" \\ * > out | &",
        "two  spaces ",
        ""};
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch(arguments);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(Record()); }));

    std::string expected;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        expected += zv::Cp1251ToUtf8(arguments[i]) + '\0';
    EXPECT_EQ(ReadFile(Record()), expected);
    EXPECT_NE(expected.find("Привет, Ёж «№1»\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(programDir_.Path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(programDir_.Path() / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(programDir_.Path() / "out"));
}

TEST_F(Commands, LaunchReturnsAtOnceAndLeavesNoZombie) {
    WriteScript(programDir_.Path() / "net", RecordingNet(Record(), "1"));
    const auto start = std::chrono::steady_clock::now();
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch({"net", "send", "PC", "hi"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_FALSE(std::filesystem::exists(Record()));

    // The command is no child of ours: nothing is left to reap, now or when it ends.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(Record()); }));
    EXPECT_EQ(ReadFile(Record()), std::string("send\0PC\0hi\0", 11));
}

TEST_F(Commands, LaunchOfAMissingCommandDoesNothing) {
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch({"net", "send", "PC", "hi"});
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Commands, RunAndWaitCapturesStandardOutputOnly) {
    WriteScript(programDir_.Path() / "net",
                "#!/bin/sh\nprintf 'Server\\r\\n\\\\\\\\PC1  x\\r\\n'\necho oops >&2\n"
                "read line && echo \"stdin: $line\"\nexit 3\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "Server\r\n\\\\PC1  x\r\n");
}

TEST_F(Commands, RunAndWaitReplacesAnOldListing) {
    zvtest::WriteFile(Output(), "an old and longer listing\n");
    WriteScript(programDir_.Path() / "net", "#!/bin/sh\necho new\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "new\n");
}

TEST_F(Commands, RunAndWaitCallsBackEvery200MillisecondsUntilTheCommandEnds) {
    WriteScript(programDir_.Path() / "net", Script("sleep 1\necho done\n"));
    int slices = 0;
    const auto start = std::chrono::steady_clock::now();
    Run({"net", "view"}, &slices);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ReadFile(Output()), "done\n");
    EXPECT_GE(took, 1s);
    EXPECT_NEAR(slices, static_cast<double>(took / 200ms), 1.0);
}

TEST_F(Commands, RunAndWaitOfACommandThatCannotStartEndsAtOnceWithAnEmptyListing) {
    struct Case {
        const char* name;
        std::optional<std::string> net;  // beside the executable; nothing: no `net` anywhere
    };
    const Case cases[] = {{"missing", std::nullopt},
                          {"not a program", std::string("\x7f"
                                                        "ELF broken",
                                                        11)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::WriteFile(Output(), "an old listing\n");
        if (c.net) {
            zvtest::WriteFile(programDir_.Path() / "net", *c.net);
            std::filesystem::permissions(programDir_.Path() / "net",
                                         std::filesystem::perms::owner_all);
        }
        int slices = 0;
        Run({"net", "view"}, &slices);
        EXPECT_EQ(slices, 0);
        ASSERT_TRUE(std::filesystem::exists(Output()));
        EXPECT_EQ(ReadFile(Output()), "");
    }
}

}  // namespace
