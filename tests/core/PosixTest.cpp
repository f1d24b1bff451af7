#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "core/History.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "tests/core/TestFolder.h"

// What core does on POSIX systems: the system's own converter as a reference, and the files
// with their permissions, links, sockets, locks and limits.

namespace zv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// glibc's own CP1251 converter, as an independent reference.
std::string IconvToUtf8(char byte, bool& ok) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    char in[1] = {byte};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    return std::string(out, sizeof out - outLeft);
}

TEST(Cp1251ConversionTest, EveryByteMatchesTheSystemConverterAndRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        bool known = false;
        const std::string reference = IconvToUtf8(byte[0], known);
        const std::string utf8 = Cp1251ToUtf8(byte);
        const std::u16string utf16 = Cp1251ToUtf16(byte);
        if (b == 0x98) {
            EXPECT_FALSE(known);
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");
            EXPECT_EQ(utf16, u"\xFFFD");
            EXPECT_EQ(Utf8ToCp1251(utf8), "?");
            continue;
        }
        ASSERT_TRUE(known) << b;
        EXPECT_EQ(utf8, reference) << b;
        ASSERT_EQ(utf16.size(), 1u) << b;
        EXPECT_EQ(utf16[0], detail::kCp1251ToUnicode[static_cast<std::size_t>(b)]) << b;
        EXPECT_EQ(Utf8ToCp1251(utf8), byte) << b;
        EXPECT_EQ(Utf16ToCp1251(utf16), byte) << b;
    }
}

class TextFilePosixTest : public test::TestFolder {
protected:
    static fs::perms Mode(const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::mask;
    }

    // The message Error carries for `path`, as the user sees it.
    static std::string Message(std::string_view what, const fs::path& path, int error) {
        return std::string(what) + " \"" + PathText(path) + "\". " + std::strerror(error);
    }
};

TEST_F(TextFilePosixTest, FileExistsOnlyForSomethingThatIsNotAFolder) {
    test::WriteBytes(folder_ / "file", "x");
    fs::create_directory(folder_ / "dir");
    fs::create_symlink(folder_ / "file", folder_ / "link");
    EXPECT_TRUE(FileExists(folder_ / "file"));
    EXPECT_TRUE(FileExists(folder_ / "link"));
    EXPECT_FALSE(FileExists(folder_ / "dir"));
    EXPECT_FALSE(FileExists(folder_ / "missing"));
    EXPECT_FALSE(FileExists(folder_ / "file" / "below"));
}

int BindSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

TEST_F(TextFilePosixTest, ReadFileReadsAFileThatTellsNoSizeToItsEnd) {
    const fs::path fifo = folder_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes(300'000, '\0');  // more than the room first made for it
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    std::thread writer([&] { test::WriteBytes(fifo, bytes); });
    const FileBytes read = ReadFile(fifo);
    writer.join();
    EXPECT_EQ(read.View(), bytes);
}

TEST_F(TextFilePosixTest, ReadLinesNamesTheFileAndTheSystemReason) {
    // A socket exists and is no folder, yet cannot be opened, even by root.
    const int socketFd = BindSocket(folder_ / "socket");
    ASSERT_TRUE(FileExists(folder_ / "socket"));
    test::WriteBytes(folder_ / "file", "x");
    fs::create_directory(folder_ / "dir");
    const std::string cyrillic = "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.txt";

    const std::pair<fs::path, int> cases[] = {
        {folder_ / "missing.txt", ENOENT}, {folder_ / cyrillic, ENOENT},
        {folder_ / "dir", EISDIR},         {folder_ / "file" / "below", ENOTDIR},
        {folder_ / "socket", ENXIO},
    };
    for (const auto& [path, error] : cases) {
        try {
            ReadLines(path);
            ADD_FAILURE() << path << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Message("Cannot open file", path, error));
        }
    }
    close(socketFd);
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyKeepsTheOldPermissionsAndHonoursTheUmask) {
    const fs::path file = folder_ / "kept.txt";
    test::WriteBytes(file, "old");
    for (const fs::perms mode : {fs::perms(0640), fs::perms(0600), fs::perms(0755)}) {
        fs::permissions(file, mode);
        WriteFileAtomically(file, "new");
        EXPECT_EQ(Mode(file), mode);
    }

    const mode_t mask = umask(027);
    WriteFileAtomically(folder_ / "new.txt", "x");
    umask(mask);
    EXPECT_EQ(Mode(folder_ / "new.txt"), fs::perms(0640));
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyRefusesAndLeavesTheOldFileAsItWas) {
    const fs::path sub = folder_ / "sub";
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        int error;
    };
    const Case cases[] = {
        {"read-only file",
         [&] {
             test::WriteBytes(sub / "History.txt", "old\r\n");
             fs::permissions(sub / "History.txt", fs::perms(0444));
             return sub / "History.txt";
         },
         EACCES},
        {"file in a read-only folder",
         [&] {
             test::WriteBytes(sub / "History.txt", "old\r\n");
             fs::permissions(sub, fs::perms(0555));
             return sub / "History.txt";
         },
         EACCES},
        {"new file in a read-only folder",
         [&] {
             fs::permissions(sub, fs::perms(0555));
             return sub / "History.txt";
         },
         EACCES},
        {"folder in the file's place",
         [&] {
             fs::create_directory(sub / "History.txt");
             return sub / "History.txt";
         },
         EISDIR},
        {"missing folder", [&] { return sub / "missing" / "History.txt"; }, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(sub);
        const fs::path target = c.prepare();
        const std::vector<std::string> before = test::Names(sub);
        const std::string old = FileExists(target) ? test::ReadBytes(target) : "";
        try {
            WriteFileAtomically(target, "new\r\n");
            ADD_FAILURE() << "the write was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Message("Cannot create file", target, c.error));
        }
        EXPECT_EQ(test::Names(sub), before);
        if (FileExists(target)) {
            EXPECT_EQ(test::ReadBytes(target), old);
        }
        fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(sub);
    }
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    // History.txt in the program's folder is a link; the file at the end of its chain lies
    // in the data folder.
    const fs::path program = folder_ / "program";
    const fs::path data = folder_ / "data";
    const fs::path link = program / "History.txt";
    struct Case {
        const char* name;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it names
        bool targetExists;
        fs::perms programPerms;
    };
    const Case cases[] = {
        {"absolute link", {{link, data / "real.txt"}}, true, fs::perms(0755)},
        {"chain of relative links",
         {{link, "next.txt"}, {program / "next.txt", "../data/real.txt"}},
         true,
         fs::perms(0755)},
        {"dangling link", {{link, "../data/real.txt"}}, false, fs::perms(0755)},
        {"link in a read-only folder", {{link, data / "real.txt"}}, true, fs::perms(0555)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(program);
        fs::create_directory(data);
        for (const auto& [from, to] : c.links) fs::create_symlink(to, from);
        if (c.targetExists) {
            test::WriteBytes(data / "real.txt", "old\r\n");
            fs::permissions(data / "real.txt", fs::perms(0604));
        }
        const std::vector<std::string> programNames = test::Names(program);
        fs::permissions(program, c.programPerms);

        WriteFileAtomically(link, "new\r\n");

        fs::permissions(program, fs::perms(0755));
        EXPECT_EQ(test::ReadBytes(data / "real.txt"), "new\r\n");
        EXPECT_EQ(test::Names(data), std::vector<std::string>{"real.txt"});
        EXPECT_EQ(test::Names(program), programNames);
        for (const auto& [from, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(from)) << from;
            EXPECT_EQ(fs::read_symlink(from), to);
        }
        if (c.targetExists) {
            EXPECT_EQ(Mode(data / "real.txt"), fs::perms(0604));
        }
        fs::remove_all(program);
        fs::remove_all(data);
    }
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyThroughALinkRefusesWhatTheFileItNamesRefuses) {
    const fs::path data = folder_ / "data";
    const fs::path link = folder_ / "History.txt";
    fs::create_directory(data);
    fs::create_symlink(data / "real.txt", link);
    test::WriteBytes(data / "real.txt", "old\r\n");
    fs::permissions(data, fs::perms(0555));
    const auto errorOf = [](const fs::path& path) {
        try {
            WriteFileAtomically(path, "new\r\n");
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(errorOf(link), Message("Cannot create file", link, EACCES));
    EXPECT_EQ(test::ReadBytes(data / "real.txt"), "old\r\n");
    EXPECT_EQ(test::Names(data), std::vector<std::string>{"real.txt"});

    fs::create_symlink("loop.txt", folder_ / "loop.txt");
    EXPECT_EQ(errorOf(folder_ / "loop.txt"),
              Message("Cannot create file", folder_ / "loop.txt", ELOOP));
    EXPECT_TRUE(fs::is_symlink(folder_ / "loop.txt"));
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyRemovesTemporaryFilesLeftByKilledSaves) {
    const fs::path file = folder_ / "History.txt";
    test::WriteBytes(file, "old\r\n");
    // A save in progress elsewhere holds a lock on its temporary file.
    enum Kind { kLeft, kInProgress, kFolder, kLink, kFifo };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    };
    const Case cases[] = {
        {"History.txt.tmp123-0", kLeft, true},       {"History.txt.tmp4194304-17", kLeft, true},
        {"History.txt.tmp77-1", kInProgress, false}, {"History.txt.tmp", kLeft, false},
        {"History.txt.tmp1-", kLeft, false},         {"History.txt.tmp-1", kLeft, false},
        {"History.txt.tmpx-1", kLeft, false},        {"History.txt.tmp1-0.bak", kLeft, false},
        {"Zavorora.ini.tmp1-0", kLeft, false},       {"History.txt.tmp5-0", kFolder, false},
        {"History.txt.tmp6-0", kLink, false},        {"History.txt.tmp7-0", kFifo, false},
    };
    std::vector<int> locked;
    for (const Case& c : cases) {
        const fs::path path = folder_ / c.name;
        switch (c.kind) {
            case kLeft:
                test::WriteBytes(path, "left");
                break;
            case kInProgress:
                test::WriteBytes(path, "left");
                locked.push_back(open(path.c_str(), O_RDONLY));
                ASSERT_EQ(flock(locked.back(), LOCK_EX), 0);
                break;
            case kFolder:
                fs::create_directory(path);
                break;
            case kLink:
                fs::create_symlink("Zavorora.ini.tmp1-0", path);
                break;
            case kFifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
        }
    }

    WriteFileAtomically(file, "new\r\n");
    for (const int fd : locked) close(fd);

    EXPECT_EQ(test::ReadBytes(file), "new\r\n");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
    EXPECT_EQ(test::ReadBytes(folder_ / "Zavorora.ini.tmp1-0"), "left");
}

TEST_F(TextFilePosixTest, WriteFileAtomicallyFailingMidwayRemovesItsTemporaryFile) {
    const fs::path file = folder_ / "History.txt";
    test::WriteBytes(file, "old\r\n");
    // A file-size limit makes the write fail part of the way, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    try {
        WriteFileAtomically(file, std::string(10000, 'x'));
        ADD_FAILURE() << "the write did not fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), Message("Cannot create file", file, EFBIG));
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(test::ReadBytes(file), "old\r\n");
    EXPECT_EQ(test::Names(folder_), (std::vector<std::string>{"History.txt"}));
}

// The history file in a fresh folder.
class HistoryFilePosixTest : public test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
        file_ = folder_ / "History.txt";
    }

    std::string Message(std::string_view what, int error) const {
        return std::string(what) + " \"" + PathText(file_) + "\". " + std::strerror(error);
    }

    fs::path file_;
};

TEST_F(HistoryFilePosixTest, ExistingFileThatCannotBeOpenedRaises) {
    // A socket is found and is no folder, but opening it fails, even for root.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, file_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    try {
        LoadHistory(file_);
        ADD_FAILURE() << "the socket was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), Message("Cannot open file", ENXIO));
    }
    close(fd);
}

TEST_F(HistoryFilePosixTest, ReadOnlyFileRefusesTheSaveAndKeepsItsRecords) {
    SaveHistory(file_, test::Buffer({"old record"}));
    fs::permissions(file_, fs::perms(0444));
    try {
        SaveHistory(file_, test::Buffer({"old record", "new record"}));
        ADD_FAILURE() << "the save was not refused";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), Message("Cannot create file", EACCES));
    }
    EXPECT_EQ(test::ReadBytes(file_), "old record\r\n");
}

TEST_F(HistoryFilePosixTest, FailedDeletionRaisesAndKeepsTheFile) {
    struct Case {
        const char* name;
        fs::perms fileMode, folderMode;
    };
    const Case cases[] = {
        {"read-only file", fs::perms(0444), fs::perms(0755)},
        {"read-only folder", fs::perms(0644), fs::perms(0555)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(file_, "record\r\n");
        fs::permissions(file_, c.fileMode);
        fs::permissions(folder_, c.folderMode);
        try {
            ClearHistory(file_);
            ADD_FAILURE() << "the deletion was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), Message("Cannot delete file", EACCES));
        }
        fs::permissions(folder_, fs::perms(0755));
        EXPECT_EQ(test::ReadBytes(file_), "record\r\n");
        fs::remove(file_);
    }
}

}  // namespace
}  // namespace zv
