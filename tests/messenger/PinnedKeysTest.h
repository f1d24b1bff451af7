#pragma once

#include <chrono>
#include <map>
#include <string>

#include "core/Text.h"
#include "tests/core/TestFolder.h"
#include "tools/ipmsg/Crypto.h"
#include "tools/ipmsg/Received.h"
#include "tools/ipmsg/Sealed.h"
#include "tools/messenger/PinnedKeys.h"

// What the pinned keys' tests on every system share: keys, the golden file's table, and a
// fresh folder for the file.
namespace zv::messenger {

using namespace std::chrono_literals;

inline constexpr Seconds kWhen = std::chrono::sys_days{2026y / 5 / 1} + 6h;

// A 2048-bit modulus of its own for each `n` below 128.
inline std::string Key(int n) {
    return std::string(ipmsg::kRsaBytes, static_cast<char>(0x80 + n));
}

inline std::string Hex(const std::string& bytes) {
    return ipmsg::ToHex(bytes);
}

// The table of tests/messenger/data/pinned-keys.
inline std::map<Identity, PinnedKey> GoldenKeys() {
    using std::chrono::sys_days;
    return {
        {{"", "laptop"},
         {Key(1), sys_days{2026y / 5 / 1} + 6h + 15min + 2s, sys_days{2026y / 5 / 3} + 10h,
          std::nullopt}},
        {{"admin", "srv 1"},
         {Key(2), sys_days{2026y / 4 / 30} + 23h + 59min + 59s,
          sys_days{2026y / 5 / 2} + 8h + 30min,
          OtherKey{Key(3), sys_days{2026y / 5 / 2} + 8h + 30min}}},
        {{"Иванова", "бух\\пк"},
         {Key(3), sys_days{1970y / 1 / 1}, sys_days{2038y / 1 / 19} + 3h + 14min + 8s,
          std::nullopt}},
    };
}

// A name of kMaxPeerName characters of four bytes each, its own for each `n` below 4096,
// in the order of `n`.
inline std::string WidestName(std::size_t n) {
    std::string name;
    for (std::size_t i = 0; i < ipmsg::kMaxPeerName; ++i) {
        const std::size_t digit = i < 3 ? (n >> (4 * (2 - i))) & 0xF : 0;
        AppendUtf8(name, static_cast<char32_t>(0x1F600 + digit));
    }
    return name;
}

class PinnedKeysTest : public zv::test::TestFolder {};

}  // namespace zv::messenger
