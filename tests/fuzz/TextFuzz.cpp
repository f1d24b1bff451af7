// Text as it comes from files, controls and the network: code page 1251 to Unicode and
// back is exact for every byte that has a character, and trimming, searching and
// substituting agree with plain references.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Text.h"
#include "tests/fuzz/Fuzz.h"

namespace zv::fuzz {
namespace {

// 0x98 is the one byte of the code page without a character.
constexpr char kNoCharacter = '\x98';

// Every byte from 0 to 32 counts as blank, controls and space alike. Bytes above 32 never do, so
// Trim must keep them as text.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// An all-blank text trims to empty; blanks inside the text are kept.
std::string PlainTrim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Gives a 1-based position, or 0 when there is no match: Pos("bc", "abc") is 2. An empty search
// gives 0 here, and Pos must agree.
std::size_t PlainPos(std::string_view search, std::string_view text) {
    if (search.empty()) return 0;
    // The bound is written as a sum, so a search longer than the text runs no pass instead of
    // underflowing.
    for (std::size_t i = 0; i + search.size() <= text.size(); ++i)
        if (text.substr(i, search.size()) == search) return i + 1;
    return 0;
}

// Replaces left to right without overlap, resuming after each match: replacing "aa" by "b" in
// "aaa" gives "ba". An empty search copies the source unchanged.
std::string PlainSubstituteAll(std::string_view source, std::string_view search,
                               std::string_view replacement) {
    std::string out;
    for (std::size_t i = 0; i < source.size();) {
        if (!search.empty() && source.substr(i).starts_with(search)) {
            out += replacement;
            i += search.size();
        } else {
            out += source[i++];
        }
    }
    return out;
}

// UTF-8 decoded plainly, for text known to be well formed.
std::u16string Utf16Of(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Only sequences of one to three bytes are expected, since every 1251 character lies in
        // the Basic Multilingual Plane. For example, "ё" is D1 91: a two-byte lead, so c starts at
        // 0x11 and becomes 0x11 << 6 | 0x11 = 0x451.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        Require(length == 1 || (lead >= 0xC2 && lead <= 0xEF), "well-formed UTF-8 lead byte");
        Require(i + length <= utf8.size(), "a whole UTF-8 sequence");
        char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            Require((next & 0xC0) == 0x80, "a UTF-8 continuation byte");
            c = (c << 6) | (next & 0x3Fu);
        }
        // Three bytes carry at most 4 + 6 + 6 = 16 bits, so the narrowing loses nothing.
        out += static_cast<char16_t>(c);
        i += length;
    }
    return out;
}

void CheckConversions(std::string_view bytes) {
    // Only 0x98 has no character, so it alone is expected back as a question mark; every other
    // byte must return as it was.
    std::string expected(bytes);
    for (char& c : expected)
        if (c == kNoCharacter) c = '?';
    const std::string utf8 = Cp1251ToUtf8(bytes);
    const std::u16string utf16 = Cp1251ToUtf16(bytes);
    // 0x98 is given a unit too, so positions in the two texts line up byte for byte.
    Require(utf16.size() == bytes.size(), "one UTF-16 unit per byte");
    Require(Utf16Of(utf8) == utf16, "UTF-8 and UTF-16 carry the same characters");
    Require(Utf8ToCp1251(utf8) == expected, "1251 to UTF-8 and back");
    Require(Utf16ToCp1251(utf16) == expected, "1251 to UTF-16 and back");
}

// Any UTF-8 or UTF-16 gives 1251 text that goes to Unicode and back unchanged.
void CheckUnicodeInput(std::string_view bytes) {
    const std::string fromUtf8 = Utf8ToCp1251(bytes);
    // Each 1251 byte comes from at least one input unit, so the result is never longer. Converting
    // the result again must reproduce it, since what the first pass kept is exactly representable.
    Require(fromUtf8.size() <= bytes.size(), "no more bytes than UTF-8 units");
    Require(Utf8ToCp1251(Cp1251ToUtf8(fromUtf8)) == fromUtf8, "UTF-8 input converts stably");
    std::u16string units;
    // The same bytes are read as little-endian UTF-16, so the pair 30 04 gives 0x0430; an odd last
    // byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    const std::string fromUtf16 = Utf16ToCp1251(units);
    Require(fromUtf16.size() <= units.size(), "no more bytes than UTF-16 units");
    Require(Utf16ToCp1251(Cp1251ToUtf16(fromUtf16)) == fromUtf16, "UTF-16 input converts stably");
}

void CheckRules(FuzzedDataProvider& in) {
    // Search and replacement take at most 8 bytes each from the front, so short patterns that
    // recur in the source are common; the rest of the input is the source.
    const std::string search = in.ConsumeRandomLengthString(8);
    const std::string replacement = in.ConsumeRandomLengthString(8);
    const std::string source = in.ConsumeRemainingBytesAsString();
    Require(Trim(source) == PlainTrim(source), "Trim");
    Require(Pos(search, source) == PlainPos(search, source), "Pos");
    Require(SubstituteAll(source, search, replacement) ==
                PlainSubstituteAll(source, search, replacement),
            "SubstituteAll");
}

}  // namespace
}  // namespace zv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zv::fuzz::CheckConversions(bytes);
    zv::fuzz::CheckUnicodeInput(bytes);
    // The provider reads the input afresh, apart from the checks above, which used all of it.
    FuzzedDataProvider in(data, size);
    zv::fuzz::CheckRules(in);
    return 0;
}
