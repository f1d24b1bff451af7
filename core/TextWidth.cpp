#include "core/TextWidth.h"

#include <algorithm>
#include <array>

namespace zv {

namespace {

int Pixels(long long advance) {
    return static_cast<int>((advance + 32) / 64);
}

// Each byte's advance: the pitch, or measured the first time the byte is met.
class Advances {
public:
    explicit Advances(const FontAdvances& font) : font_(font) {
        advances_.fill(font.fixedPitch != 0 ? font.fixedPitch : -1);
        for (const unsigned char byte : font.odd) advances_[byte] = -1;
    }

    long long Of(std::string_view text) {
        long long sum = 0;
        for (const char byte : text) {
            int& advance = advances_[static_cast<unsigned char>(byte)];
            if (advance < 0) advance = font_.measure(static_cast<unsigned char>(byte));
            sum += advance;
        }
        return sum;
    }

private:
    const FontAdvances& font_;
    std::array<int, 256> advances_{};
};

// Each odd byte is looked for with one fast search, which costs far less than a pass that
// looks at every byte of a long history.
bool HoldsOdd(std::string_view text, const FontAdvances& font) {
    return std::any_of(font.odd.begin(), font.odd.end(), [text](unsigned char byte) {
        return text.find(static_cast<char>(byte)) != std::string_view::npos;
    });
}

bool HoldsOdd(const HistoryBuffer& lines, const FontAdvances& font) {
    return std::any_of(font.odd.begin(), font.odd.end(), [&lines](unsigned char byte) {
        return lines.Holds(static_cast<char>(byte));
    });
}

}  // namespace

int TextWidth(std::string_view text, const FontAdvances& font) {
    if (font.fixedPitch != 0 && !HoldsOdd(text, font))
        return Pixels(static_cast<long long>(text.size()) * font.fixedPitch);
    return Pixels(Advances(font).Of(text));
}

int WidestLineWidth(const HistoryBuffer& lines, const FontAdvances& font) {
    if (font.fixedPitch != 0 && !HoldsOdd(lines, font))
        return Pixels(static_cast<long long>(lines.LongestLine()) * font.fixedPitch);
    Advances advances(font);
    long long widest = 0;
    lines.ForEach([&](std::string_view line) { widest = std::max(widest, advances.Of(line)); });
    return Pixels(widest);
}

}  // namespace zv
