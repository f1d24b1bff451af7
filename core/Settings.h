#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The settings file: an ini file read and written key by key, as the Windows
// private-profile functions do it.
namespace zv {

class IniFile {
public:
    // Opening neither creates nor reads the file.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // The value of `key` in the first section named `section` (letter case ignored), or
    // `fallback` when the file, section or key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    // Sets `key` to `value`, keeping every other line of the file as it was. Throws Error
    // "Unable to write to PATH" when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key,
                     std::string_view value) const;

private:
    std::filesystem::path path_;
};

// The whole text as a 32-bit integer (decimal, or hexadecimal after $, x, X, 0x, 0X),
// or `fallback` when it is not one.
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
