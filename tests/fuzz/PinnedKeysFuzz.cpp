// The file of pinned keys, which anyone with the user's rights may have edited: any bytes
// read give a table within its bounds, of clean identities and 2048-bit keys, with a reason
// for each line left out; and the table writes back as a file that reads as the same table,
// whole and bounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Crypto.h"
#include "tools/messenger/PinnedKeys.h"

namespace zv::fuzz {
namespace {

using messenger::PinnedKeys;

void Check(std::string_view bytes) {
    const PinnedKeys::Read read = PinnedKeys::Parse(bytes);
    const auto& all = read.keys.All();
    Require(all.size() <= PinnedKeys::kMaxIdentities, "the table is bounded");
    for (const auto& [identity, key] : all) {
        Require(messenger::IsClean(identity), "every identity is clean");
        Require(key.modulus.size() == ipmsg::kRsaBytes &&
                    static_cast<unsigned char>(key.modulus[0]) >= 0x80,
                "every pin is a 2048-bit modulus");
        Require(!key.other || key.other->modulus.size() == ipmsg::kRsaBytes,
                "every other key is a whole modulus");
    }
    // Within the bounds, each line is kept or reported, once.
    const std::size_t lines =
        static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) +
        (bytes.empty() || bytes.back() == '\n' ? 0 : 1);
    if (bytes.size() <= PinnedKeys::kMaxFileBytes && all.size() < PinnedKeys::kMaxIdentities &&
        read.problems.size() < PinnedKeys::kMaxProblems) {
        Require(all.size() + read.problems.size() == lines, "each line is kept or reported");
    }
    Require(std::ranges::none_of(read.problems, [](const std::string& p) { return p.empty(); }),
            "every problem has a reason");

    const std::string text = read.keys.Text();
    Require(text.size() <= PinnedKeys::kMaxFileBytes, "the file written is bounded");
    Require(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) == all.size(),
            "a line for each identity");
    const PinnedKeys::Read again = PinnedKeys::Parse(text);
    Require(again.problems.empty(), "what is written reads without a problem");
    Require(again.keys.All() == all, "what is written reads as the same table");
}

}  // namespace
}  // namespace zv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::Check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
