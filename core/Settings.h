#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The settings file: an ini file read and written key by key, as the Windows
// private-profile functions do it. A file that begins with the UTF-16LE byte-order mark
// (FF FE) is read and written as UTF-16LE by the same rules; names and values cross this
// interface in code page 1251 either way, a character with no byte in it reading as '?'.
namespace zv {

class IniFile {
public:
    // Opening neither creates nor reads the file.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The value of `key` in the first section named `section`, or `fallback` when the file,
    // section or key is missing. Names match ignoring the letter case of Latin and Cyrillic
    // letters; the first matching key wins. The value loses the blanks around it and one
    // pair of surrounding quotes, ends at a NUL byte and is cut at 2047 characters.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    // Sets `key` to `value`, keeping every other line of the file as it was: an existing
    // key's line keeps what precedes its value; a missing key goes after the last non-blank
    // line of its section; a missing section is added at the end; a missing file is created.
    // Written lines end in CR LF, in the file's own encoding; a file holding only the UTF-16LE
    // mark gets UTF-16LE lines. The file is replaced atomically. Throws Error
    // "Unable to write to PATH" when the file cannot be written (a read-only file or folder).
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

private:
    std::filesystem::path path_;
};

// The whole text as a 32-bit integer, or `fallback` when it is not one: leading spaces,
// an optional sign, then decimal digits or hexadecimal ones after $, x, X, 0x or 0X.
// Hexadecimal gives the 32-bit pattern ($FFFFFFFF is -1), as Delphi's StrToIntDef does.
int StrToIntDef(std::string_view text, int fallback);

struct Options {
    bool toAll = true;
    bool saveHistory = true;
};

// Section "Option", keys "ToAll" then "SaveHistory"; a missing or non-numeric value
// reads as ticked.
Options ReadOptions(const IniFile& settings);
void WriteOptions(const IniFile& settings, const Options& options);

}  // namespace zv
