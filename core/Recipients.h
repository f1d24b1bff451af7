#pragma once

#include <string>
#include <vector>

// The recipient list built from the `net view` listing, and the recipient mode.
namespace zv {

// "<Не выбран>", "<Всем>", then each computer of the listing in order: lines after the
// first that start with two backslashes, the name running to the first space (or the end
// of the line when there is none; an empty name is skipped). Duplicates and case are kept.
std::vector<std::string> RecipientList(const std::vector<std::string>& listing);

// What the to-all flag does to the drop-down: its enabled state and the entry to select.
struct RecipientMode {
    bool enabled;
    int selected;
};
RecipientMode RecipientModeFor(bool toAll);

}  // namespace zv
