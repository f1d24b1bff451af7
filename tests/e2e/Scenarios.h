#pragma once

#include <ostream>

#include "EndToEnd.h"

namespace zve2e {

// A send the program refuses: "Всем" ticked or not, the drop-down moved down that many
// entries from "<Не выбран>", and the message typed.
struct RejectedSend {
    const char* name;
    bool toAll;
    int recipientDowns;
    const char* message;
};

inline constexpr RejectedSend kRejectedSends[] = {
    {"no recipient chosen", false, 0, "hi"},
    {"no message", true, 0, ""},
    {"only blanks", false, 2, "   "},
    {"a double quote", true, 0, "say \"hi\""},
};

// How the desktop runs: with a window manager that publishes the windows it maps, or none;
// and whether the first copy's titled window is an X window before it shows.
struct Desktop {
    const char* name;
    bool windowManager;
    bool titledWindowWhileStarting;
};

inline void PrintTo(const Desktop& c, std::ostream* out) {
    *out << c.name;
}

class EndToEndStarting : public EndToEnd, public ::testing::WithParamInterface<Desktop> {};

}  // namespace zve2e
