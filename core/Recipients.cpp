#include "core/Recipients.h"

#include "core/Send.h"

namespace zv {

std::vector<std::string> RecipientList(const std::vector<std::string>& listing) {
    std::vector<std::string> list{std::string(kNoRecipient), std::string(kEveryone)};
    // The first line is the listing's heading and is never examined.
    for (std::size_t i = 1; i < listing.size(); ++i) {
        const std::string& line = listing[i];
        if (!line.starts_with("\\\\")) continue;
        // A computer listed without a remark has no space: its name runs to the line's end.
        const std::size_t space = line.find(' ');
        std::string name = line.substr(2, space == std::string::npos ? space : space - 2);
        if (!name.empty()) list.push_back(std::move(name));
    }
    return list;
}

RecipientMode RecipientModeFor(bool toAll) {
    return {.enabled = !toAll, .selected = toAll ? 1 : 0};
}

}  // namespace zv
