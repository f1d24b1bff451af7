#include "core/Text.h"

#include <algorithm>

namespace zv {

namespace fs = std::filesystem;

namespace detail {

// clang-format off
const std::array<char16_t, 256> kCp1251ToUnicode = [] {
    std::array<char16_t, 256> table{};
    for (std::size_t b = 0; b < 0x80; ++b) table[b] = static_cast<char16_t>(b);
    constexpr char16_t kUpper[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
        0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
        0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
        0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
        0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
        0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    for (std::size_t b = 0; b < 64; ++b) table[0x80 + b] = kUpper[b];
    for (std::size_t b = 0; b < 64; ++b) table[0xC0 + b] = static_cast<char16_t>(0x0410 + b);
    return table;
}();
// clang-format on

}  // namespace detail

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

char16_t Unicode(char byte) {
    return detail::kCp1251ToUnicode[static_cast<unsigned char>(byte)];
}

char EncodeCp1251(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    if (c >= 0x410 && c <= 0x44F) return static_cast<char>(0xC0 + (c - 0x410));
    if (c != kReplacement) {
        for (std::size_t b = 0x80; b < 0xC0; ++b)
            if (detail::kCp1251ToUnicode[b] == c) return static_cast<char>(b);
    }
    return '?';
}

}  // namespace

std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::size_t Pos(std::string_view search, std::string_view text) {
    if (search.empty()) return 0;
    const std::size_t found = text.find(search);
    return found == std::string_view::npos ? 0 : found + 1;
}

std::string SubstituteAll(std::string_view source, std::string_view search,
                          std::string_view replacement) {
    std::string result;
    std::string_view rest = source;
    for (std::size_t p = Pos(search, rest); p != 0; p = Pos(search, rest)) {
        result += rest.substr(0, p - 1);
        result += replacement;
        rest.remove_prefix(p - 1 + search.size());
    }
    result += rest;
    return result;
}

Utf8Char DecodeUtf8(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t c = 0;
    // The second byte's range keeps out overlong forms, surrogates and code points past
    // U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k == text.size()) return {0, k, false};
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < low || next > high) return {0, k, false};
        c = (c << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {c, length, true};
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char d = DecodeUtf8(text, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char byte : text) AppendUtf8(out, Unicode(byte));
    return out;
}

std::string Utf8ToCp1251(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char d = DecodeUtf8(text, i);
        out += d.valid ? EncodeCp1251(d.c) : '?';
        i += d.valid ? d.length : 1;
    }
    return out;
}

std::u16string Cp1251ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char byte : text) out += Unicode(byte);
    return out;
}

std::string Utf16ToCp1251(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool pair =
            high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        i += pair ? 1 : 0;
        // Every character outside the basic plane, and every lone surrogate, has no byte.
        out += pair || (unit >= 0xD800 && unit <= 0xDFFF) ? '?' : EncodeCp1251(unit);
    }
    return out;
}

bool FileExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::exists(status) && !fs::is_directory(status);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
        lines.emplace_back(text.substr(begin, end - begin));
    });
    return lines;
}

}  // namespace zv
