#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/HistoryBuffer.h"

// Widths of code page 1251 text in a font, in pixels: the advances of the bytes' characters,
// each measured alone in 64ths of a pixel, added up and rounded to the nearest pixel.
namespace zv {

// What the measuring needs to know of a font. Advances are in 64ths of a pixel.
struct FontAdvances {
    // A fixed-pitch face: the advance of every byte's character but the odd ones, whose
    // advances may differ (characters the face lacks, drawn from another font or as nothing).
    int fixedPitch = 0;
    std::vector<unsigned char> odd;
    // The advance of one byte's character: of every byte for a proportional face, of the odd
    // ones for a fixed-pitch face. Asked for each such byte a measuring meets, once.
    std::function<int(unsigned char)> measure;
};

int TextWidth(std::string_view text, const FontAdvances& font);

// The width of the widest line; 0 when there is none. With a fixed pitch and no odd byte in
// any line, that is the longest line's length times the pitch, and nothing is measured.
int WidestLineWidth(const HistoryBuffer& lines, const FontAdvances& font);

}  // namespace zv
