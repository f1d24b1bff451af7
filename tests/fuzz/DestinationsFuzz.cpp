// messenger.ini as anyone may have written it: reading never fails and gives at most
// kMaxDestinations destinations, each once, and at most kMaxProblems lines of what is wrong
// and one that counts the rest, each well-formed UTF-8 that can neither break its line nor
// drive a terminal nor reorder the line, and bounded; adding a destination that is not there
// puts it last among them, or is refused, and never makes a file the reader refuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Text.h"
#include "tests/fuzz/Fuzz.h"
#include "tools/ipmsg/Destinations.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Listing.h"

namespace zv::fuzz {
namespace {

using ipmsg::Destination;

// C0 and C1 controls, DEL, the line and paragraph separators and the bidirectional marks,
// embeddings, overrides and isolates.
bool Disturbs(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void CheckProblem(std::string_view problem) {
    Require(problem.size() <= 400, "a problem is bounded");
    for (std::size_t i = 0; i < problem.size();) {
        const Utf8Char d = DecodeUtf8(problem, i);
        Require(d.valid, "a problem is well-formed UTF-8");
        Require(!Disturbs(d.c), "a problem cannot break, reorder or drive its line");
        i += d.length;
    }
}

bool Same(const Destination& a, const Destination& b) {
    return a.address ? a.address == b.address : !b.address && ipmsg::SameHostName(a.text, b.text);
}

void Check(std::string_view text) {
    const ipmsg::Settings settings = ipmsg::ParseSettings(text);
    const auto& destinations = settings.destinations;
    Require(destinations.size() <= ipmsg::kMaxDestinations, "destinations are bounded");
    for (std::size_t i = 0; i < destinations.size(); ++i)
        for (std::size_t k = i + 1; k < destinations.size(); ++k)
            Require(!Same(destinations[i], destinations[k]), "each destination once");
    Require(settings.problems.size() <= ipmsg::kMaxProblems + 1, "a few problems are told");
    for (const std::string& problem : settings.problems) CheckProblem(problem);

    const Destination added = *ipmsg::ParseDestination("10.99.0.255");
    if (std::ranges::any_of(destinations, [&](const Destination& d) { return Same(d, added); }))
        return;
    std::string written;
    try {
        written = ipmsg::WithDestination(text, added);
    } catch (const ipmsg::Error&) {
        Require(destinations.size() == ipmsg::kMaxDestinations ||
                    text.size() + 64 > ipmsg::kMaxSettingsFile,
                "adding is refused only when there is no room");
        return;
    }
    Require(written.size() <= ipmsg::kMaxSettingsFile, "no file past the bound is written");
    auto expected = destinations;
    expected.push_back(added);
    Require(ipmsg::ParseSettings(written).destinations == expected,
            "an added destination comes last, after all the others");
}

}  // namespace
}  // namespace zv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zv::fuzz::Check({reinterpret_cast<const char*>(data), size});
    return 0;
}
