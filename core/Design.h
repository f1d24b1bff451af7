#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

// The two windows as they were designed: every control's name, place, caption, font, colours
// and tab order. Both front ends build their windows from these tables, so they cannot drift.
// Places and font heights are pixels at 96 dots per inch; texts are code page 1251.
namespace zv::design {

// The caption of every window and message box, and the key of the single-instance guard.
inline constexpr std::string_view kApplicationTitle = "Zavorora  ver " ZAVORORA_VERSION;

// The main window's outer heights: the history area hidden, and shown.
inline constexpr int kCompactHeight = 280;
inline constexpr int kFullHeight = 536;
// The caption and borders the two heights were designed with.
inline constexpr int kDesignedFrameHeight = 27;
// What the history list adds to its widest entry for its horizontal extent.
inline constexpr int kScrollWidthMargin = 16;

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

inline constexpr Colour kLightGrey{224, 224, 224};
inline constexpr Colour kTeal{0, 128, 128};
inline constexpr Colour kYellow{255, 255, 0};
inline constexpr Colour kAqua{0, 255, 255};
inline constexpr Colour kLime{0, 255, 0};

// `height` is the characters' height in pixels (the cell without its internal leading).
struct Font {
    std::string_view family;
    int height = 0;
    bool bold = false;
    bool underline = false;
};

inline constexpr Font kWindowFont{"MS Sans Serif", 11};
inline constexpr Font kMessageFont{"Courier New", 13};

enum class Kind { Label, CheckBox, DropDown, Memo, Button, ListBox, Panel, Image, Link };

enum class Picture { None, Send, Clear, History, Help, Close, ClearHistory };

struct Control {
    std::string_view name;
    Kind kind;
    Rect place;
    // The text it shows; for a control without one, what a screen reader calls it.
    std::string_view caption;
    bool captioned = true;
    // Its place in the tab order, or -1 for a control the focus never reaches.
    int tabOrder = -1;
    // The window's font when the family is empty.
    Font font{};
    // Unset colours are the system's.
    bool hasBackground = false;
    Colour background{};
    bool hasTextColour = false;
    Colour textColour{};
    Picture picture = Picture::None;
    // Between a button's picture and its caption.
    int spacing = 0;
    bool checked = false;
    // The control lies on this one, placed in its client area; empty for the window.
    std::string_view parent{};
};

struct Form {
    std::string_view name;
    std::string_view caption;
    int clientWidth;
    int clientHeight;
    Font font;
    std::span<const Control> controls;

    // The control named `name`; throws std::out_of_range for a name the form lacks.
    const Control& operator[](std::string_view name) const;
    // The controls the focus reaches, in tab order.
    std::vector<const Control*> TabOrder() const;
};

extern const Form kForm1;
extern const Form kForm2;

// --- The about window's content ---

inline constexpr std::string_view kSiteHost = "Zavorora.Example.org";
inline constexpr std::string_view kMailAddress = "Author@Zavorora.Example.org";
inline constexpr std::string_view kAuthor = "Zavorora team";
extern const std::string_view kTownDate;
extern const std::string_view kSiteHint;
extern const std::string_view kMailHint;

// The help text's lines, in order.
std::span<const std::string_view> HelpLines();

// http:// and the site's host with its ASCII capitals made small.
std::string SiteUrl();
// mailto: the address with its ASCII capitals made small, and the title as the subject with
// every space written as %20 (nothing else is escaped).
std::string MailUrl(std::string_view title);

// The banner's size and the colour of its row `y` (0 to height inclusive): from purple at
// the top to the window's teal, rounded to the nearest, ties to even, in extended precision.
inline constexpr int kBannerWidth = 371;
inline constexpr int kBannerHeight = 72;
Colour BannerRowColour(int y, int height);

}  // namespace zv::design
