/*
 * Checks how text from peers is made fit to show: PeerText for message bodies, PeerLine for single
 * lines, PeerName for names and ReceivedText for whole send packets. Bytes that are valid UTF-8
 * are read as UTF-8 and all other bytes as code page 1251, unless the UTF-8 option forces UTF-8,
 * in which case what does not decode becomes U+FFFD. Control characters become visible symbols,
 * names lose characters that could break or reorder a header, and each result is bounded without
 * splitting a character.
 */
#include "tools/ipmsg/Received.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::ipmsg {
namespace {

using namespace std::string_literals;

// One input: the raw bytes, whether the packet carried the UTF-8 option, and the exact UTF-8
// expected back.
struct TextCase {
    const char* name;
    std::string bytes;
    bool utf8Option;
    std::string shown;
};

// The choice is made for the whole text, so one invalid sequence, as in the overlong case, sends
// every byte to 1251. Under the option a cut sequence gives one U+FFFD, while a surrogate or a
// value past U+10FFFF gives one per byte. CR, CR LF and LF all come out as LF, and other C0
// controls and DEL come out as the picture at U+2400 plus their code.
const TextCase kTextCases[] = {
    {"ASCII", "Hello, world: 1 < 2", false, "Hello, world: 1 < 2"},
    {"UTF-8 without its option", "Привет, мир! ёЁ №1", false, "Привет, мир! ёЁ №1"},
    {"UTF-8 with its option", "Привет, мир! ёЁ №1", true, "Привет, мир! ёЁ №1"},
    {"UTF-8 outside the first plane", "smile \xF0\x9F\x98\x80", false, "smile \xF0\x9F\x98\x80"},
    {"code page 1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xB8\xA8 \xB9\x31", false,
     "Привет, мир! ёЁ №1"},
    {"1251 punctuation in the C1 range", "\x85 \x96 \x97 \xAB\xBB", false, "… – — «»"},
    {"1251 byte without a character", "a\x98z", false, "a\uFFFDz"},
    {"1251 read as UTF-8 when the option says so", "\xCF\xF0", true, "\uFFFD\uFFFD"},
    {"bytes valid as UTF-8 are read as UTF-8", "\xD0\xB0", false, "а"},
    {"overlong form falls back to 1251", "\xC0\xAF", false, "АЇ"},
    {"overlong form under the option", "\xC0\xAF", true, "\uFFFD\uFFFD"},
    {"surrogate under the option", "a\xED\xA0\x80z", true, "a\uFFFD\uFFFD\uFFFDz"},
    {"beyond U+10FFFF under the option", "\xF4\x90\x80\x80", true, "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut sequence at the end under the option", "x\xE2\x82", true, "x\uFFFD"},
    {"cut sequence in the middle under the option", "\xE2\x82x\xF0\x9F\x98y", true,
     "\uFFFDx\uFFFDy"},
    {"lone continuation bytes under the option", "\x80\xBF", true, "\uFFFD\uFFFD"},
    {"LF and TAB stay", "a\tb\nc\n", false, "a\tb\nc\n"},
    {"CR LF becomes LF", "one\r\ntwo\r\n", false, "one\ntwo\n"},
    {"lone CR becomes LF", "one\rtwo\r", false, "one\ntwo\n"},
    {"CR CR LF", "a\r\r\nb", false, "a\n\nb"},
    {"LF CR", "a\n\rb", false, "a\n\nb"},
    {"C0 controls shown", "\x01\x07\x08\x0B\x0C\x1B[31m\x1F", false,
     "\u2401\u2407\u2408\u240B\u240C\u241B[31m\u241F"},
    {"DEL shown", "a\x7F", false, "a\u2421"},
    {"C1 controls in UTF-8", "\xC2\x85x\xC2\x9B", false, "\uFFFDx\uFFFD"},
    {"markup stays as its characters", "<b>x</b> <img src=\"a.png\"> &amp;", false,
     "<b>x</b> <img src=\"a.png\"> &amp;"},
    {"empty", "", false, ""},
};

TEST(PeerText, ReadsTheEncodingAndShowsEveryControlCharacter) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerText(c.bytes, c.utf8Option), c.shown);
    }
}

TEST(PeerLine, ShowsLineBreaksAndTabsAsWell) {
    // PeerLine keeps text on one line, so TAB, LF and CR are shown as pictures too: CR LF gives
    // two pictures, and NUL is kept as U+2400.
    const TextCase cases[] = {
        {"name", "Иван Петров", false, "Иван Петров"},
        {"1251 name", "\xC8\xE2\xE0\xED", false, "Иван"},
        {"breaks and tabs", "a\tb\nc\r\nd\re", false, "a\u2409b\u240Ac\u240D\u240Ad\u240De"},
        {"NUL", "a\0b"s, false, "a\u2400b"},
        {"C1 and DEL", "\xC2\x80\x7F", false, "\uFFFD\u2421"},
        {"invalid under the option", "\xFF", true, "\uFFFD"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerLine(c.bytes, c.utf8Option), c.shown);
    }
}

// A name cannot start a line or reorder the text around it, whichever control it hides.
TEST(PeerName, LosesSeparatorsAndFormatCharacters) {
    // PeerName also drops line and paragraph separators, bidi embeddings, overrides, isolates and
    // marks, invisible format characters, U+FDD0 to U+FDEF, the last two code points of a plane
    // and U+FFFC. In "controls still shown" the final byte is not valid UTF-8, so the name is read
    // as 1251 and that byte becomes U+203A.
    const TextCase cases[] = {
        {"plain", "hosta", false, "hosta"},
        {"right to left letters stay", "\u05D0\u05D1 pc", false, "\u05D0\u05D1 pc"},
        {"paragraph separator and override", "hosta\u2029\u202Eevil", false, "hostaevil"},
        {"line separator", "a\u2028b", false, "ab"},
        {"embeddings, isolates and marks",
         "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061Cx", false, "x"},
        {"invisible characters", "a\u200Bb\u2060c\uFEFFd\u00ADe\U000E0041", false, "abcde"},
        {"controls still shown", "a\nb\x9B", false, "a\u240Ab\u203A"},
        {"C1 CSI in UTF-8", "a\xC2\x9B[2J", true, "a\uFFFD[2J"},
        {"noncharacters that Qt takes for a frame's start and end", "a\uFDD0b\uFDD1c", false,
         "abc"},
        {"the other noncharacters of that block", "a\uFDD2\uFDEFb", false, "ab"},
        {"the last two of the first and the last plane", "a\uFFFE\uFFFF\U0010FFFE\U0010FFFFb",
         false, "ab"},
        {"the last two of another plane", "a\U0001FFFE\U0003FFFFb", false, "ab"},
        {"object replacement character", "a\uFFFCb", false, "ab"},
        {"their neighbours stay", "\uFDCF\uFDF0\uFFFD\U0001FFFD", false,
         "\uFDCF\uFDF0\uFFFD\U0001FFFD"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerName(c.bytes, c.utf8Option), c.shown);
    }
}

// However long a name, what is shown of it fits a header: its first kMaxPeerName characters,
// whatever their size, counted after what is left out.
TEST(PeerName, IsCutAfterItsFirstCharacters) {
    std::string letters;
    std::string spaces;
    std::string wide;
    std::string hidden;
    // Four kinds of character, kMaxPeerName of each: one byte, two bytes, four bytes, and a
    // three-byte zero-width one that PeerName removes.
    for (std::size_t i = 0; i < kMaxPeerName; ++i) {
        letters += 'a';
        spaces += "\u00A0";
        wide += "\U0001F600";
        hidden += "\u200B";
    }
    // The limit counts characters after removal, so hidden characters before the letters cost
    // nothing, while a placeholder counts as one: a leading LF becomes U+240A and pushes the last
    // letter out.
    const TextCase cases[] = {
        {"as long as it may be", letters, false, letters},
        {"one character more", letters + "b", false, letters},
        {"no-break spaces", spaces + spaces + spaces + spaces, false, spaces},
        {"four-byte characters", wide + "b", false, wide},
        {"what is left out is not counted", hidden + letters, false, letters},
        {"placeholders are counted", "\n" + letters, false, "\u240A" + letters.substr(1)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PeerName(c.bytes, c.utf8Option), c.shown);
    }
}

// Checks that `text` is whole UTF-8 characters, without decoding it twice the same way
// as the code under test: every lead byte is followed by exactly its continuation bytes.
bool WholeCharacters(const std::string& text) {
    // Counts the continuation bytes still owed: a lead byte from 0xF0 owes three, from 0xE0 two
    // and from 0xC0 one. For a three-byte character such as €, the lead sets expected to 2 and its
    // two continuations bring it back to 0. A stray continuation, a lead that arrives while bytes
    // are owed, or bytes still owed at the end each mean a split character.
    std::size_t expected = 0;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b & 0xC0) == 0x80) {
            if (expected == 0) return false;
            --expected;
            continue;
        }
        if (expected != 0) return false;
        expected = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    }
    return expected == 0;
}

TEST(PeerText, KeepsAWholeDatagramAndCutsLongerTextAtACharacter) {
    // A datagram's worth of control characters, each shown by three bytes, stays whole.
    const std::string controls(kMaxDatagram, '\x01');
    // Each of the kMaxDatagram control bytes becomes a three-byte picture, and the whole tripled
    // text must come back uncut.
    std::string shownControls;
    for (std::size_t i = 0; i < kMaxDatagram; ++i) shownControls += "\u2401";
    EXPECT_EQ(PeerText(controls, false), shownControls);

    struct Long {
        const char* name;
        std::string bytes;
        std::string character;
    };
    std::string utf8Ya;
    std::string utf8Euro;
    // One character more than half of kMaxReceivedText: for two-byte characters that is two bytes
    // past the bound. The 1251 case repeats a byte that is expected to show as "я".
    for (std::size_t i = 0; i <= kMaxReceivedText / 2; ++i) utf8Ya += "я", utf8Euro += "€";
    const Long cases[] = {
        {"two-byte characters", utf8Ya, "я"},
        {"three-byte characters", utf8Euro, "€"},
        {"code page 1251", std::string(kMaxReceivedText / 2 + 1, '\xFF'), "я"},
    };
    for (const Long& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = PeerText(c.bytes, false);
        // The result fits the bound, yet one more character would not, so the cut falls as late as
        // possible, on a character boundary.
        EXPECT_LE(text.size(), kMaxReceivedText);
        EXPECT_GT(text.size() + c.character.size(), kMaxReceivedText);
        EXPECT_TRUE(WholeCharacters(text));
        EXPECT_EQ(text.substr(text.size() - c.character.size()), c.character);
    }
}

// A send packet numbered 7 from alice at box, with the given options added to kSendMsg.
Packet Message(std::uint32_t options, std::string extra) {
    return {7, "alice", "box", kSendMsg | options, std::move(extra)};
}

TEST(ReceivedText, TakesTheFirstStringAndNotesAttachedFiles) {
    const std::string note(kAttachmentNote);
    // Only the first NUL-ended string is shown, or the whole extra when it has no NUL, decoded
    // according to kUtf8Opt. With kFileAttachOpt the file list is replaced by kAttachmentNote on
    // its own line, with no second line break when the text already ends in one.
    const struct {
        const char* name;
        Packet packet;
        std::string text;
    } cases[] = {
        {"trailing NUL", Message(kSendCheckOpt, "Привет\0"s), "Привет"},
        {"no trailing NUL", Message(0, "Привет"), "Привет"},
        {"UTF8OPT", Message(kUtf8Opt, "\xCF\xF0\0"s), "\uFFFD\uFFFD"},
        {"1251 without UTF8OPT", Message(kSendCheckOpt, "\xCF\xF0\0"s), "Пр"},
        {"colons and line breaks", Message(0, "a:b\r\nc:d\0"s), "a:b\nc:d"},
        {"attachment",
         Message(kFileAttachOpt,
                 "see these\0"
                 "1:report.pdf:1f0:5f5e1000:1:\a\0"s),
         "see these\n" + note},
        {"attachment after a line break", Message(kFileAttachOpt, "see these\n\0"s),
         "see these\n" + note},
        {"attachment without text",
         Message(kFileAttachOpt,
                 "\0"
                 "1:a.txt:1:0:1:\0"s),
         note},
        {"only the text of a sealed message", Message(kSecretOpt, "secret\0"s), "secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReceivedText(c.packet), c.text);
    }
}

TEST(ReceivedText, KeepsTheAttachmentNoteWithinTheBound) {
    // The text is cut so that it, the line break and the note fit within kMaxReceivedText
    // together, and the note still ends the result.
    const std::string text = ReceivedText(Message(kFileAttachOpt, std::string(40000, 'x')));
    EXPECT_LE(text.size(), kMaxReceivedText);
    EXPECT_TRUE(text.ends_with("xxx\n" + std::string(kAttachmentNote)));
}

}  // namespace
}  // namespace zv::ipmsg
