#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/History.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "tests/HistoryLines.h"
#include "tests/core/TestFolder.h"

// What core does on Windows: the files through the wide-character functions, with the
// read-only attribute, files held open by other programs, and the system's reasons.
namespace zv {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The system's own words for an error code, in code page 1251 without the closing break.
std::string Reason(DWORD error) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, std::size(text), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
    return Utf16ToCp1251(std::u16string(text, text + length));
}

// A handle closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// `path` opened by another program that shares it only as `share` says.
HANDLE OpenElsewhere(const fs::path& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

DWORD Attributes(const fs::path& path) {
    return GetFileAttributesW(path.c_str());
}

void AddAttributes(const fs::path& path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), Attributes(path) | attributes)) << path;
}

class FilesWin32Test : public test::TestFolder {
protected:
    // The message Error carries for `path`, as the user sees it.
    static std::string Message(std::string_view what, const fs::path& path, DWORD error) {
        return std::string(what) + " \"" + PathText(path) + "\". " + Reason(error);
    }

    // The message of the Error that `action` throws, or "no error".
    static std::string ErrorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Error& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(FilesWin32Test, CyrillicNamesAreSavedReadAndShownInCodePage1251) {
    const fs::path folder = folder_ / u8"Папка";
    const fs::path file = folder / u8"Журнал.txt";
    fs::create_directory(folder);
    WriteFileAtomically(file, "\xC2\xF1\xE5\xEC\r\n");
    EXPECT_EQ(test::Names(folder), Lines{reinterpret_cast<const char*>(u8"Журнал.txt")});
    EXPECT_EQ(ReadLines(file), Lines{"\xC2\xF1\xE5\xEC"});
    EXPECT_EQ(PathText(file),
              PathText(folder_) + "\\\xCF\xE0\xEF\xEA\xE0\\\xC6\xF3\xF0\xED\xE0\xEB.txt");
    RemoveFile(file);
    EXPECT_EQ(ErrorOf([&] { ReadLines(file); }),
              Message("Cannot open file", file, ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesWin32Test, ReadLinesNamesTheFileAndTheSystemReason) {
    test::WriteBytes(folder_ / "held.txt", "x");
    fs::create_directory(folder_ / "dir");
    // Another program holds the file without sharing it.
    const Handle held(OpenElsewhere(folder_ / "held.txt", GENERIC_READ, 0));
    ASSERT_TRUE(held.Valid());
    const std::pair<fs::path, DWORD> cases[] = {
        {folder_ / "missing.txt", ERROR_FILE_NOT_FOUND},
        {folder_ / "missing" / "file.txt", ERROR_PATH_NOT_FOUND},
        {folder_ / "dir", ERROR_ACCESS_DENIED},
        {folder_ / "held.txt", ERROR_SHARING_VIOLATION},
    };
    for (const auto& [path, error] : cases)
        EXPECT_EQ(ErrorOf([&] { ReadLines(path); }), Message("Cannot open file", path, error));
}

TEST_F(FilesWin32Test, WriteFileAtomicallyRefusesAndLeavesTheOldFileAsItWas) {
    const fs::path sub = folder_ / "sub";
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        DWORD error;
    };
    const Case cases[] = {
        // Wine running as root would write it: the attribute is core's own check.
        {"read-only file",
         [&] {
             test::WriteBytes(sub / "History.txt", "old\r\n");
             AddAttributes(sub / "History.txt", FILE_ATTRIBUTE_READONLY);
             return sub / "History.txt";
         },
         ERROR_ACCESS_DENIED},
        {"folder in the file's place",
         [&] {
             fs::create_directory(sub / "History.txt");
             return sub / "History.txt";
         },
         ERROR_ACCESS_DENIED},
        {"missing folder", [&] { return sub / "missing" / "History.txt"; }, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(sub);
        const fs::path target = c.prepare();
        const Lines before = test::Names(sub);
        const std::string old = FileExists(target) ? test::ReadBytes(target) : "";
        EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(target, "new\r\n"); }),
                  Message("Cannot create file", target, c.error));
        EXPECT_EQ(test::Names(sub), before);
        if (FileExists(target)) {
            EXPECT_EQ(test::ReadBytes(target), old);
        }
        SetFileAttributesW((sub / "History.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(sub);
    }
}

TEST_F(FilesWin32Test, ReadOnlyFolderRefusesSavesAndDeletions) {
    if (!FoldersShowReadOnly()) GTEST_SKIP() << "this system marks no folder read-only";
    const fs::path file = folder_ / "sub" / "History.txt";
    fs::create_directory(file.parent_path());
    test::WriteBytes(file, "old\r\n");
    AddAttributes(file.parent_path(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(file, "new\r\n"); }),
              Message("Cannot create file", file, ERROR_ACCESS_DENIED));
    const fs::path other = file.parent_path() / "Zavorora.ini";
    EXPECT_EQ(ErrorOf([&] { WriteFileAtomically(other, "new\r\n"); }),
              Message("Cannot create file", other, ERROR_ACCESS_DENIED));
    EXPECT_EQ(ErrorOf([&] { RemoveFile(file); }),
              Message("Cannot delete file", file, ERROR_ACCESS_DENIED));
    SetFileAttributesW(file.parent_path().c_str(), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(test::Names(file.parent_path()), Lines{"History.txt"});
    EXPECT_EQ(test::ReadBytes(file), "old\r\n");
}

TEST_F(FilesWin32Test, WriteFileAtomicallyThatCannotReplaceLeavesTheOldFileWhole) {
    const fs::path file = folder_ / "History.txt";
    test::WriteBytes(file, "old\r\n");
    // Another program reads the file and does not let it be replaced meanwhile.
    const Handle reader(OpenElsewhere(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    ASSERT_TRUE(reader.Valid());
    const std::string error = ErrorOf([&] { WriteFileAtomically(file, "new\r\n"); });
    EXPECT_TRUE(error.starts_with("Cannot create file \"" + PathText(file) + "\". ")) << error;
    EXPECT_EQ(test::ReadBytes(file), "old\r\n");
    EXPECT_EQ(test::Names(folder_), Lines{"History.txt"});
}

TEST_F(FilesWin32Test, WriteFileAtomicallyKeepsTheHiddenAndSystemAttributes) {
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                   DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        const fs::path file = folder_ / "Zavorora.ini";
        test::WriteBytes(file, "old");
        AddAttributes(file, attributes);
        WriteFileAtomically(file, "new");
        EXPECT_EQ(test::ReadBytes(file), "new");
        EXPECT_EQ(Attributes(file) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attributes);
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(file);
    }
    WriteFileAtomically(folder_ / "new.ini", "x");
    EXPECT_EQ(Attributes(folder_ / "new.ini") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              0u);
}

TEST_F(FilesWin32Test, WriteFileAtomicallyRemovesTemporaryFilesLeftByKilledSaves) {
    const fs::path file = folder_ / "History.txt";
    test::WriteBytes(file, "old\r\n");
    enum Kind { kLeft, kInProgress, kFolder };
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
    };
    std::vector<std::unique_ptr<Handle>> saves;
    for (const Case& c : cases) {
        const fs::path path = folder_ / c.name;
        if (c.kind == kFolder) {
            fs::create_directory(path);
            continue;
        }
        test::WriteBytes(path, "left");
        // A save in progress elsewhere holds its temporary file as core's saves do.
        if (c.kind == kInProgress) {
            saves.push_back(std::make_unique<Handle>(
                OpenElsewhere(path, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE)));
            ASSERT_TRUE(saves.back()->Valid());
        }
    }

    WriteFileAtomically(file, "new\r\n");
    saves.clear();

    EXPECT_EQ(test::ReadBytes(file), "new\r\n");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
    EXPECT_EQ(test::ReadBytes(folder_ / "History.txt.tmp77-1"), "left");
}

TEST_F(FilesWin32Test, RemoveFileRefusesAReadOnlyFileAndNamesTheReason) {
    const fs::path file = folder_ / "History.txt";
    test::WriteBytes(file, "record\r\n");
    AddAttributes(file, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ErrorOf([&] { RemoveFile(file); }),
              Message("Cannot delete file", file, ERROR_ACCESS_DENIED));
    EXPECT_EQ(ErrorOf([&] { SaveHistory(file, test::Buffer({"new"})); }),
              Message("Cannot create file", file, ERROR_ACCESS_DENIED));
    EXPECT_EQ(ErrorOf([&] { IniFile(file).WriteString("Option", "ToAll", "1"); }),
              "Unable to write to " + PathText(file));
    EXPECT_EQ(test::ReadBytes(file), "record\r\n");

    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(ClearHistory(file));
    EXPECT_EQ(ErrorOf([&] { RemoveFile(file); }),
              Message("Cannot delete file", file, ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace zv
