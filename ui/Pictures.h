#pragma once

#include <cstdint>

// The program's pictures, drawn by scripts/draw-artwork.py into resources/, as the pixels
// their PNG files decode to: the build decodes them, so that the program decodes nothing as
// it starts. EmbedPictures.cpp writes the definitions as the program is built.
namespace zv::pictures {

// Pixels 0xAARRGGBB, row after row; without alpha every pixel is opaque.
struct Picture {
    const std::uint32_t* pixels;
    int width;
    int height;
    bool alpha;
};

extern const Picture kIcon16;
extern const Picture kIcon32;
extern const Picture kSend;
extern const Picture kClear;
extern const Picture kHistory;
extern const Picture kHelp;
extern const Picture kClose;
extern const Picture kClearHistory;

}  // namespace zv::pictures
