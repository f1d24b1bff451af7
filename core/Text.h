#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Text rules of the program. Every std::string here holds bytes in code page 1251,
// exactly as files and command lines carry them.
namespace zv {

// An error the window layer shows in its error box; what() is code page 1251 text.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Removes every leading and trailing byte from 0 to 32; Cyrillic bytes are never trimmed.
std::string Trim(std::string_view text);

// 1-based position of the first occurrence of `search` in `text`; 0 when absent or when
// `search` is empty.
std::size_t Pos(std::string_view search, std::string_view text);

// `source` with every occurrence of `search` replaced, left to right, without overlaps and
// without searching inserted text again. An empty search returns `source` unchanged.
std::string SubstituteAll(std::string_view source, std::string_view search,
                          std::string_view replacement);

// Conversions at the edge of the program. Characters with no byte in 1251 become '?';
// malformed UTF-8 or UTF-16 input also gives '?' for each bad unit.
std::string Cp1251ToUtf8(std::string_view text);
std::string Utf8ToCp1251(std::string_view text);

// One character of UTF-8 text. A sequence that is not well-formed UTF-8 (overlong forms and
// surrogates included) is not `valid`, and its `length` covers the longest start of a
// valid sequence, at least one byte, so one broken character counts once.
struct Utf8Char {
    char32_t c = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Char DecodeUtf8(std::string_view text, std::size_t i);
void AppendUtf8(std::string& out, char32_t c);
bool IsUtf8(std::string_view text);
std::u16string Cp1251ToUtf16(std::string_view text);
std::string Utf16ToCp1251(std::u16string_view text);

// A file path in code page 1251, for error messages.
std::string PathText(const std::filesystem::path& path);

#ifdef _WIN32
// The system's own words for a Win32 error code, in the user's language, without the closing
// line break; empty when it has none.
std::wstring SystemErrorWords(unsigned long error);
// The same as code page 1251, or "Unknown error N".
std::string SystemErrorText(unsigned long error);
#endif

// True when `path` names something that exists and is not a directory.
bool FileExists(const std::filesystem::path& path);

// Calls `line(begin, end, next)` for each line of `text`, in order: the line is
// text[begin, end), and the next one starts at `next`, past the line's break. Lines break at
// CR LF, lone CR or lone LF. A break at the very end adds no line; an empty line in the
// middle stays; a NUL byte ends the text.
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
    text = text.substr(0, text.find('\0'));
    // The next CR and the next LF are each found with one fast search and kept until the
    // text passes them, so a long text is scanned once.
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    std::size_t begin = 0;
    while (begin < text.size()) {
        if (cr < begin) cr = text.find('\r', begin);
        if (lf < begin) lf = text.find('\n', begin);
        const std::size_t end = std::min({cr, lf, text.size()});
        const bool crlf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
        const std::size_t next = std::min(end + (crlf ? 2 : 1), text.size());
        line(begin, end, next);
        begin = next;
    }
}

// The lines of `text` (see ForEachLine).
std::vector<std::string> SplitLines(std::string_view text);

// A whole file's bytes, in memory of their own from std::malloc or its kin.
struct FileBytes {
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char[], Free> data;
    std::size_t size = 0;

    std::string_view View() const { return {data.get(), size}; }
};

// Reads a whole file at once, into memory that is not cleared first. Throws Error naming
// the file and the system's reason when it cannot be opened or read.
FileBytes ReadFile(const std::filesystem::path& path);

// Reads a whole file as lines (see SplitLines). Throws as ReadFile does.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

// Replaces `path` with `bytes` atomically: a temporary file beside it is written, flushed
// and renamed over the old one, so a failure leaves the old file as it was. A read-only
// file or folder refuses the write. The new file keeps the old one's permission bits.
// When `path` is a symbolic link, the file at the end of its chain is replaced, in its own
// folder, and the link stays. A temporary file left by a save that never ended (a killed
// process) is removed by the next save of the same file. Throws Error naming `path` and
// the system's reason.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Deletes the file at `path`. A read-only file or folder refuses, as on Windows. Throws
// Error naming the file and the system's reason.
void RemoveFile(const std::filesystem::path& path);

namespace detail {

// Unicode code point of each byte of code page 1251 (0x98 has none and maps to U+FFFD).
extern const std::array<char16_t, 256> kCp1251ToUnicode;

consteval char EncodeCp1251(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    if (c >= 0x410 && c <= 0x44F) return static_cast<char>(0xC0 + (c - 0x410));
    switch (c) {
        case U'Ё':
            return '\xA8';
        case U'ё':
            return '\xB8';
        case U'«':
            return '\xAB';
        case U'»':
            return '\xBB';
        case U'№':
            return '\xB9';
        case U'–':
            return '\x96';
        case U'—':
            return '\x97';
        case U'©':
            return '\xA9';
        case U'\u00A0':
            return '\xA0';
        default:
            throw "character has no code page 1251 byte in a program literal";
    }
}

template <std::size_t N>
struct Utf8Literal {
    char8_t text[N]{};
    consteval Utf8Literal(const char8_t (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    consteval std::size_t Cp1251Size() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 1 < N; ++i) n += (text[i] & 0xC0) != 0x80;
        return n;
    }
};

template <Utf8Literal S>
consteval auto ToCp1251() {
    std::array<char, S.Cp1251Size()> out{};
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < sizeof(S.text);) {
        const auto b = static_cast<unsigned char>(S.text[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            c = b & 0x07u;
            len = 4;
        } else if (b >= 0xE0) {
            c = b & 0x0Fu;
            len = 3;
        } else if (b >= 0xC0) {
            c = b & 0x1Fu;
            len = 2;
        }
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(S.text[i + k]) & 0x3Fu);
        out[o++] = EncodeCp1251(c);
        i += len;
    }
    return out;
}

template <Utf8Literal S>
inline constexpr auto kCp1251 = ToCp1251<S>();

}  // namespace detail

// The program's own texts are written in UTF-8 source and stored as 1251 bytes:
// u8"Всем"_cp1251 is a std::string_view of four bytes.
template <detail::Utf8Literal S>
consteval std::string_view operator""_cp1251() {
    return {detail::kCp1251<S>.data(), detail::kCp1251<S>.size()};
}

}  // namespace zv
