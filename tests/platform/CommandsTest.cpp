#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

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

    std::unique_ptr<zv::StartedCommand> Start(const std::vector<std::string>& arguments) {
        return zv::MakeSystemCommandRunner(programDir_.Path())->Start(arguments, Output());
    }

    // Starts the command and waits for it at once.
    void Run(const std::vector<std::string>& arguments, int* slices = nullptr) {
        Start(arguments)->Wait([slices] {
            if (slices) ++*slices;
        });
    }

    static bool NoChildLeft() {
        errno = 0;
        return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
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
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch(arguments, {});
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
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch({"net", "send", "PC", "hi"}, {});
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
    zv::MakeSystemCommandRunner(programDir_.Path())->Launch({"net", "send", "PC", "hi"}, {});
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(Commands, StartCapturesStandardOutputOnly) {
    WriteScript(programDir_.Path() / "net",
                "#!/bin/sh\nprintf 'Server\\r\\n\\\\\\\\PC1  x\\r\\n'\necho oops >&2\n"
                "read line && echo \"stdin: $line\"\nexit 3\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "Server\r\n\\\\PC1  x\r\n");
}

TEST_F(Commands, StartReplacesAnOldListing) {
    zvtest::WriteFile(Output(), "an old and longer listing\n");
    WriteScript(programDir_.Path() / "net", "#!/bin/sh\necho new\n");
    Run({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "new\n");
}

TEST_F(Commands, StartReturnsWhileTheCommandRunsAndWaitEndsWithIt) {
    const auto go = work_.Path() / "go";
    WriteScript(programDir_.Path() / "net", Script("for i in $(seq 1000); do\n"
                                                   "    [ -e '" +
                                                   go.string() +
                                                   "' ] && { echo went; exit; }\n"
                                                   "    sleep 0.01\n"
                                                   "done\n"
                                                   "echo 'was never told to go'\n"));
    const auto command = Start({"net", "view"});
    EXPECT_EQ(ReadFile(Output()), "") << "the command ended before it was told to go";
    zvtest::WriteFile(go, "");
    command->Wait({});
    EXPECT_EQ(ReadFile(Output()), "went\n");
    EXPECT_TRUE(NoChildLeft());
    command->Wait({});  // a second wait ends at once
}

TEST_F(Commands, AStartedCommandNoOneWaitedForIsWaitedForAsItGoes) {
    WriteScript(programDir_.Path() / "net", Script("sleep 0.3\necho done\n"));
    Start({"net", "view"}).reset();
    EXPECT_EQ(ReadFile(Output()), "done\n");
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(Commands, AnOutputThatCannotBeCreatedStartsNothing) {
    const auto output = work_.Path() / "missing folder" / "Comps.txt";
    WriteScript(programDir_.Path() / "net", RecordingNet(Record()));
    int slices = 0;
    zv::MakeSystemCommandRunner(programDir_.Path())
        ->Start({"net", "view"}, output)
        ->Wait([&slices] { ++slices; });
    EXPECT_EQ(slices, 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(Record())) << "the command ran";
    EXPECT_TRUE(NoChildLeft());
}

// Makes pidfd_open fail for the calling thread as it does on a kernel without process
// descriptors.
void WithoutProcessDescriptors() {
    const auto statement = [](unsigned code, std::uint8_t jumpIfTrue, std::uint8_t jumpIfFalse,
                              std::uint32_t k) {
        return sock_filter{static_cast<std::uint16_t>(code), jumpIfTrue, jumpIfFalse, k};
    };
    sock_filter filter[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)),
        statement(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, SYS_pidfd_open),
        statement(BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS),
        statement(BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
    ASSERT_EQ(::syscall(SYS_pidfd_open, ::getpid(), 0), -1);
}

long Wakeups() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST_F(Commands, WaitCallsBackEvery200MillisecondsUntilTheCommandEnds) {
    WriteScript(programDir_.Path() / "net", Script("sleep 1\necho done\n"));
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "process descriptors" : "no process descriptors");
        // A thread of its own, which alone is denied process descriptors.
        std::thread([&] {
            if (!descriptors) WithoutProcessDescriptors();
            int slices = 0;
            const long wakeupsBefore = Wakeups();
            const auto start = std::chrono::steady_clock::now();
            Run({"net", "view"}, &slices);
            const auto took = std::chrono::steady_clock::now() - start;
            const long wakeups = Wakeups() - wakeupsBefore;
            EXPECT_EQ(ReadFile(Output()), "done\n");
            EXPECT_GE(took, 1s);
            EXPECT_NEAR(slices, static_cast<double>(took / 200ms), 1.0);
            // The wait sleeps in the kernel until the command ends or a slice is over.
            if (descriptors) {
                EXPECT_LE(wakeups, slices + 5);
            }
        }).join();
    }
}

TEST_F(Commands, ACommandThatCannotStartEndsItsWaitAtOnceWithAnEmptyListing) {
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
