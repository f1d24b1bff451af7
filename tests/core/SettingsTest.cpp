#include "core/Settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Text.h"
#include "tests/core/TestFolder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using zv::operator""_cp1251;

namespace {

std::string Cp(std::string_view cp1251) {
    return std::string(cp1251);
}

// A UTF-16LE file's bytes: the byte-order mark, then each unit low byte first.
std::string Utf16File(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The message of the zv::Error that `action` throws, or nothing when it throws none.
template <typename Action>
std::optional<std::string> ErrorOf(Action action) {
    try {
        action();
    } catch (const zv::Error& e) {
        return e.what();
    }
    return std::nullopt;
}

// Names each instance of a parameterised test after its case.
constexpr auto kCaseName = [](const auto& row) { return std::string(row.param.name); };

// The settings file in a fresh folder.
class SettingsFileTest : public zv::test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
        path_ = folder_ / "Zavorora.ini";
    }

    std::vector<fs::path> FolderContents() const {
        return {fs::directory_iterator(folder_), fs::directory_iterator()};
    }

    fs::path path_;
};

struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> value;  // nothing: the fallback
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReadTest : public SettingsFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTest, ReadsValueAsProfileFunctionsDo) {
    const ReadCase& c = GetParam();
    zv::test::WriteBytes(path_, c.file);
    const zv::IniFile ini(path_);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), c.value.value_or("fallback"));
}

const std::string kLong(3000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"Plain", "[Option]\r\nToAll=0\r\n", "Option", "ToAll", "0"},
        ReadCase{"LetterCaseOfNames", "[oPTION]\r\ntoall=0\r\n", "Option", "TOALL", "0"},
        ReadCase{"CyrillicLetterCase", Cp(u8"[Настройки Ёлки]\r\nКлюч=да\r\n"_cp1251),
                 Cp(u8"НАСТРОЙКИ ёЛКИ"_cp1251), Cp(u8"кЛЮЧ"_cp1251), Cp(u8"да"_cp1251)},
        ReadCase{"CyrillicIsNotLatin", Cp(u8"[Option]\r\nТоАll=1\r\n"_cp1251), "Option", "ToAll",
                 std::nullopt},
        ReadCase{"BlanksAroundEverything", "  [ \tOption ]  ignored\r\n \t ToAll \t=\t 5 \t\r\n",
                 "Option", "ToAll", "5"},
        ReadCase{"SectionNameToLineEnd", "[Option\r\nToAll=1\r\n", "Option", "ToAll", "1"},
        ReadCase{"SectionNameToFirstBracket", "[Option]]x]\r\nToAll=1\r\n", "Option", "ToAll", "1"},
        ReadCase{"KeysBeforeAnySection", "ToAll=1\r\n[Option]\r\n", "Option", "ToAll",
                 std::nullopt},
        ReadCase{"KeyOfAnotherSection", "[Other]\r\nToAll=1\r\n[Option]\r\nX=2\r\n", "Option",
                 "ToAll", std::nullopt},
        ReadCase{"SectionEndsAtNextSection", "[Option]\r\n[Other]\r\nToAll=1\r\n", "Option",
                 "ToAll", std::nullopt},
        ReadCase{"MissingSection", "[Other]\r\nToAll=1\r\n", "Option", "ToAll", std::nullopt},
        ReadCase{"FirstOfDuplicateSections",
                 "[Option]\r\nToAll=1\r\n[option]\r\nToAll=0\r\nSaveHistory=0\r\n", "Option",
                 "ToAll", "1"},
        ReadCase{"LaterDuplicateSectionIsNotRead",
                 "[Option]\r\nToAll=1\r\n[option]\r\nSaveHistory=0\r\n", "Option", "SaveHistory",
                 std::nullopt},
        ReadCase{"FirstOfDuplicateKeys", "[Option]\r\nToAll=2\r\ntoall=3\r\n", "Option", "ToAll",
                 "2"},
        ReadCase{"CommentIsNoKey", "[Option]\r\n  ;ToAll=0\r\n", "Option", ";ToAll", std::nullopt},
        ReadCase{"KeyAfterComment", "[Option]\r\n;ToAll=0\r\nToAll=4\r\n", "Option", "ToAll", "4"},
        ReadCase{"InlineSemicolonKept", "[Option]\r\nToAll=1 ; on\r\n", "Option", "ToAll",
                 "1 ; on"},
        ReadCase{"EqualsInValue", "[Option]\r\nKey=a=b\r\n", "Option", "Key", "a=b"},
        ReadCase{"LineWithoutEquals", "[Option]\r\n ToAll \r\n", "Option", "ToAll", ""},
        ReadCase{"BlankLineIsNoKey", "[Option]\r\n\r\n=x\r\n", "Option", "", "x"},
        ReadCase{"EmptyValue", "[Option]\r\nToAll=\r\n", "Option", "ToAll", ""},
        ReadCase{"DoubleQuotes", "[Option]\r\nKey= \" a b \" \r\n", "Option", "Key", " a b "},
        ReadCase{"SingleQuotes", "[Option]\r\nKey='x'\r\n", "Option", "Key", "x"},
        ReadCase{"OnlyOnePairOfQuotes", "[Option]\r\nKey=\"\"x\"\"\r\n", "Option", "Key", "\"x\""},
        ReadCase{"UnmatchedQuotes", "[Option]\r\nKey=\"x'\r\n", "Option", "Key", "\"x'"},
        ReadCase{"LoneQuote", "[Option]\r\nKey=\"\r\n", "Option", "Key", "\""},
        ReadCase{"MissingFinalBreak", "[Option]\r\nToAll=7", "Option", "ToAll", "7"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Option]\r\nToAll=3\r\n", "Option", "ToAll", "3"},
        ReadCase{"LoneCr", "[Other]\rToAll=1\r[Option]\rToAll=2\r", "Option", "ToAll", "2"},
        ReadCase{"LoneLf", "[Other]\nToAll=1\n[Option]\nToAll=2\n", "Option", "ToAll", "2"},
        ReadCase{"MixedBreaks", "[Option]\n\r\rX=1\r\n\n\rToAll=6\n", "Option", "ToAll", "6"},
        ReadCase{"NulEndsValue", "[Option]\r\nToAll=12\0 34\r\n"s, "Option", "ToAll", "12"},
        ReadCase{"NulEndsOnlyItsValue", "[Option]\r\nToAll=1\0\r\nSaveHistory=0\r\n"s, "Option",
                 "SaveHistory", "0"},
        ReadCase{"LongValueCut", "[Option]\r\nKey=" + kLong + "\r\n", "Option", "Key",
                 std::string(2047, 'a')},
        ReadCase{"LongQuotedValueCut", "[Option]\r\nKey=\"b" + kLong + "\"\r\n", "Option", "Key",
                 "b" + std::string(2046, 'a')},
        ReadCase{"EmptyFile", "", "Option", "ToAll", std::nullopt},
        ReadCase{"Utf16", Utf16File(u"[Option]\r\nToAll=0\r\nSaveHistory=1\r\n"), "Option", "ToAll",
                 "0"},
        ReadCase{"Utf16CyrillicLetterCase", Utf16File(u"[Настройки Ёлки]\r\n Ключ = да\r\n"),
                 Cp(u8"НАСТРОЙКИ ёЛКИ"_cp1251), Cp(u8"кЛЮЧ"_cp1251), Cp(u8"да"_cp1251)},
        ReadCase{"Utf16CharactersWithoutByte", Utf16File(u"[Option]\r\nKey=\"Ω 日本 😀 №\"\r\n"),
                 "Option", "Key", Cp(u8"? ?? ? №"_cp1251)},
        ReadCase{"Utf16BreaksAndComments",
                 Utf16File(u"[Other]\nToAll=1\r[Option]\n;ToAll=3\r\nToAll=2\n"), "Option", "ToAll",
                 "2"},
        ReadCase{"Utf16NulEndsValue", Utf16File(u"[Option]\r\nToAll=12\0 34\r\n"s), "Option",
                 "ToAll", "12"},
        ReadCase{"Utf16OddFinalByte", Utf16File(u"[Option]\r\nToAll=7") + "8", "Option", "ToAll",
                 "7"},
        ReadCase{"Utf16LongValueCut",
                 Utf16File(u"[Option]\r\nKey="s + std::u16string(3000, u'a') + u"\r\n"), "Option",
                 "Key", std::string(2047, 'a')},
        ReadCase{"Utf16MarkOnly", "\xFF\xFE", "Option", "ToAll", std::nullopt}),
    kCaseName);

TEST_F(SettingsFileTest, MissingFileOrFolderReadsFallback) {
    EXPECT_EQ(zv::IniFile(path_).ReadString("Option", "ToAll", "fb"), "fb");
    fs::create_directory(path_);
    EXPECT_EQ(zv::IniFile(path_).ReadString("Option", "ToAll", "fb"), "fb");
}

struct IntCase {
    std::string text;
    int value;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class StrToIntDefTest : public ::testing::TestWithParam<IntCase> {};

constexpr int kFallback = -99;

TEST_P(StrToIntDefTest, ConvertsWholeTextOrGivesFallback) {
    EXPECT_EQ(zv::StrToIntDef(GetParam().text, kFallback), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntDefTest,
    ::testing::Values(
        IntCase{"0", 0}, IntCase{"5", 5}, IntCase{"007", 7}, IntCase{" 5", 5},
        IntCase{"   -12", -12}, IntCase{"+7", 7}, IntCase{"$1F", 31}, IntCase{"$1f", 31},
        IntCase{"x10", 16}, IntCase{"X10", 16}, IntCase{"0x1F", 31}, IntCase{"0X1f", 31},
        IntCase{"-$10", -16}, IntCase{"-0x10", -16}, IntCase{"2147483647", INT_MAX},
        IntCase{"-2147483648", INT_MIN}, IntCase{"$7FFFFFFF", INT_MAX}, IntCase{"$FFFFFFFF", -1},
        IntCase{"$80000000", INT_MIN}, IntCase{"2147483648", kFallback},
        IntCase{"-2147483649", kFallback}, IntCase{"99999999999", kFallback},
        IntCase{"$100000000", kFallback}, IntCase{"0x", kFallback}, IntCase{"$", kFallback},
        IntCase{"x", kFallback}, IntCase{"-", kFallback}, IntCase{"", kFallback},
        IntCase{" ", kFallback}, IntCase{"false", kFallback}, IntCase{"5 ", kFallback},
        IntCase{"\t5", kFallback}, IntCase{"- 5", kFallback}, IntCase{"+-5", kFallback},
        IntCase{"$-5", kFallback}, IntCase{"0x0x5", kFallback}, IntCase{"1e3", kFallback},
        IntCase{"$1G", kFallback}, IntCase{"5\0"s, kFallback}));

struct WriteCase {
    const char* name;  // of the golden files ini_<name>_before.ini and ini_<name>_after.ini
    bool hasBefore;
    std::string section;
    std::string key;
    std::string value;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class IniWriteTest : public SettingsFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKeysLine) {
    const WriteCase& c = GetParam();
    const std::string prefix = "ini_"s + c.name;
    if (c.hasBefore) fs::copy_file(zv::test::Golden(prefix + "_before.ini"), path_);
    const zv::IniFile ini(path_);
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(zv::test::ReadBytes(path_),
              zv::test::ReadBytes(zv::test::Golden(prefix + "_after.ini")));
    EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), c.value);
    EXPECT_EQ(FolderContents(), std::vector{path_}) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(WriteCase{"existing_key", true, "OPTION", "ToAll", "1"},
                      WriteCase{"key_without_equals", true, "Option", "ToAll", "1"},
                      WriteCase{"key_on_unterminated_line", true, "Option", "ToAll", "1"},
                      WriteCase{"missing_key", true, "Option", "SaveHistory", "0"},
                      WriteCase{"missing_key_unterminated", true, "Option", "SaveHistory", "0"},
                      WriteCase{"missing_key_empty_section", true, "Option", "SaveHistory", "0"},
                      WriteCase{"missing_section", true, "Option", "ToAll", "1"},
                      WriteCase{"missing_section_unterminated", true, "Option", "ToAll", "1"},
                      WriteCase{"cyrillic", true, Cp(u8"НАСТРОЙКИ"_cp1251), Cp(u8"КЛЮЧ"_cp1251),
                                Cp(u8"новое"_cp1251)},
                      WriteCase{"utf16_both_keys", true, "Option", "ToAll", "0"},
                      WriteCase{"utf16_other_sections", true, "Option", "SaveHistory", "0"},
                      WriteCase{"utf16_mark_only", true, "Option", "ToAll", "1"},
                      WriteCase{"utf16_cyrillic", true, Cp(u8"НАСТРОЙКИ"_cp1251),
                                Cp(u8"КЛЮЧ"_cp1251), Cp(u8"новое"_cp1251)}),
    kCaseName);

TEST_F(SettingsFileTest, WriteCreatesMissingOrEmptyFile) {
    const std::string expected = zv::test::ReadBytes(zv::test::Golden("ini_new_file_after.ini"));
    zv::IniFile(path_).WriteString("Option", "ToAll", "1");
    EXPECT_EQ(zv::test::ReadBytes(path_), expected);

    fs::copy_file(zv::test::Golden("ini_empty_file_before.ini"), path_,
                  fs::copy_options::overwrite_existing);
    zv::IniFile(path_).WriteString("Option", "ToAll", "1");
    EXPECT_EQ(zv::test::ReadBytes(path_), expected);
}

// Each case makes the file or its folder refuse writing.
struct RefusalCase {
    const char* name;
    bool fileExists;
    fs::perms filePerms;
    fs::perms folderPerms;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteRefusalTest : public SettingsFileTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kFolderReadOnly = kReadOnly | fs::perms::owner_exec;
constexpr auto kReadWrite = kReadOnly | fs::perms::owner_write;

TEST_P(WriteRefusalTest, RefusesWithExactMessageAndLeavesFileAlone) {
    const RefusalCase& c = GetParam();
    if (c.folderPerms == kFolderReadOnly && !FoldersShowReadOnly())
        GTEST_SKIP() << "this system marks no folder read-only";
    const std::string before = "[Option]\r\nToAll=0\r\n";
    if (c.fileExists) {
        zv::test::WriteBytes(path_, before);
        fs::permissions(path_, c.filePerms);
    }
    fs::permissions(folder_, c.folderPerms);
    const zv::IniFile ini(path_);

    EXPECT_EQ(ErrorOf([&] { ini.WriteString("Option", "ToAll", "1"); }),
              "Unable to write to " + zv::PathText(path_));
    EXPECT_EQ(ErrorOf([&] { zv::WriteOptions(ini, {}); }),
              "Unable to write to " + zv::PathText(path_));

    fs::permissions(folder_, fs::perms::owner_all);
    if (c.fileExists) {
        EXPECT_EQ(zv::test::ReadBytes(path_), before);
        EXPECT_EQ(FolderContents(), std::vector{path_});
    } else {
        EXPECT_TRUE(FolderContents().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRefusalTest,
    ::testing::Values(RefusalCase{"ReadOnlyFile", true, kReadOnly, fs::perms::owner_all},
                      RefusalCase{"ReadOnlyFolder", true, kReadWrite, kFolderReadOnly},
                      RefusalCase{"ReadOnlyFolderNoFile", false, kReadWrite, kFolderReadOnly}),
    kCaseName);

TEST_F(SettingsFileTest, PathThatIsAFolderRefusesWrite) {
    fs::create_directory(path_);
    EXPECT_EQ(ErrorOf([&] { zv::IniFile(path_).WriteString("Option", "ToAll", "1"); }),
              "Unable to write to " + zv::PathText(path_));
}

struct OptionsCase {
    const char* name;
    std::optional<std::string> file;  // nothing: no settings file
    zv::Options expected;
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadOptionsTest : public SettingsFileTest,
                        public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(ReadOptionsTest, ReadsBothWithDefaultTicked) {
    const OptionsCase& c = GetParam();
    if (c.file) zv::test::WriteBytes(path_, *c.file);
    const zv::Options options = zv::ReadOptions(zv::IniFile(path_));
    EXPECT_EQ(options.toAll, c.expected.toAll);
    EXPECT_EQ(options.saveHistory, c.expected.saveHistory);
    EXPECT_EQ(fs::exists(path_), c.file.has_value()) << "reading never creates the file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOptionsTest,
    ::testing::Values(
        OptionsCase{"NoFile", std::nullopt, {true, true}},
        OptionsCase{"ToAllClearNoSaveHistory", "[Option]\r\nToAll=0\r\n", {false, true}},
        OptionsCase{"BothClear", "[Option]\r\nToAll=0\r\nSaveHistory=0\r\n", {false, false}},
        OptionsCase{
            "AnyNonZeroIsTicked", "[Option]\r\nToAll=5\r\nSaveHistory=-1\r\n", {true, true}},
        OptionsCase{
            "HexZeroIsClear", "[Option]\r\nToAll=$0\r\nSaveHistory=0x0\r\n", {false, false}},
        OptionsCase{"WordIsDefault", "[Option]\r\nToAll=false\r\nSaveHistory=\r\n", {true, true}},
        OptionsCase{"OverflowIsDefault", "[Option]\r\nToAll=4294967296\r\n", {true, true}},
        OptionsCase{"OtherSectionIgnored", "[Options]\r\nToAll=0\r\n", {true, true}}),
    kCaseName);

TEST_F(SettingsFileTest, WriteOptionsWritesToAllThenSaveHistory) {
    const zv::IniFile ini(path_);
    zv::WriteOptions(ini, {.toAll = false, .saveHistory = true});
    EXPECT_EQ(zv::test::ReadBytes(path_), "[Option]\r\nToAll=0\r\nSaveHistory=1\r\n");
    const zv::Options back = zv::ReadOptions(ini);
    EXPECT_FALSE(back.toAll);
    EXPECT_TRUE(back.saveHistory);
}

TEST_F(SettingsFileTest, TickedValueStoredAsFiveIsWrittenBackAsOne) {
    zv::test::WriteBytes(path_, "; by hand\r\n[Option]\r\nToAll=5\r\n");
    const zv::IniFile ini(path_);
    const zv::Options options = zv::ReadOptions(ini);
    ASSERT_TRUE(options.toAll);
    zv::WriteOptions(ini, options);
    EXPECT_EQ(zv::test::ReadBytes(path_), "; by hand\r\n[Option]\r\nToAll=1\r\nSaveHistory=1\r\n");
}

}  // namespace
