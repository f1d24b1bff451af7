// Gives each character of TEXT a key of its own on the keyboard map of an X display, so
// that xdotool types them without remapping a key for each one, which a program reading
// the keyboard at that moment may see in the wrong map. Run it before the program starts.
//   x_add_keys DISPLAY TEXT
#include <iostream>
#include <stdexcept>
#include <string>

#include "XClient.h"

namespace {

std::u32string Decoded(const std::string& utf8) {
    std::u32string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            if (i + static_cast<std::size_t>(k) >= utf8.size())
                throw std::invalid_argument("not UTF-8");
            c = c << 6 | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3f);
        }
        text += c;
        i += static_cast<std::size_t>(length);
    }
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        if (argc != 3) throw std::invalid_argument("usage: x_add_keys DISPLAY TEXT");
        zvtest::XClient(argv[1]).AddKeys(Decoded(argv[2]));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "x_add_keys: " << error.what() << '\n';
        return 2;
    }
}
