#include "core/Design.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace zv::design {

namespace {

constexpr Font kTahoma{"Tahoma", 12};
constexpr Font kLinkFont{"Tahoma", 12, false, true};

constexpr Control Button(std::string_view name, Rect place, std::string_view caption, int tabOrder,
                         Picture picture, int spacing = 2) {
    return {.name = name,
            .kind = Kind::Button,
            .place = place,
            .caption = caption,
            .tabOrder = tabOrder,
            .picture = picture,
            .spacing = spacing};
}

constexpr Control Label(std::string_view name, Rect place, std::string_view caption) {
    return {.name = name, .kind = Kind::Label, .place = place, .caption = caption};
}

constexpr Control Grey(Control control) {
    control.hasBackground = true;
    control.background = kLightGrey;
    return control;
}

const std::array kForm1Controls{
    Label("Lab_To", {8, 16, 29, 13}, u8"Кому:"_cp1251),
    Control{.name = "CBox_ToAll",
            .kind = Kind::CheckBox,
            .place = {8, 40, 57, 21},
            .caption = u8"Всем"_cp1251,
            .tabOrder = 0,
            .checked = true},
    Label("Lab_ToName", {88, 44, 61, 13}, u8"Имя/Адрес:"_cp1251),
    Grey({.name = "ComBox_To",
          .kind = Kind::DropDown,
          .place = {160, 40, 224, 21},
          .caption = u8"Имя/Адрес"_cp1251,
          .captioned = false,
          .tabOrder = 1}),
    Label("Lab_Msg", {8, 72, 61, 13}, u8"Сообщение:"_cp1251),
    Grey({.name = "Memo_Msg",
          .kind = Kind::Memo,
          .place = {8, 88, 376, 113},
          .caption = u8"Сообщение"_cp1251,
          .captioned = false,
          .tabOrder = 2,
          .font = kMessageFont}),
    Button("BitBtn_SendMsg", {8, 216, 88, 28}, u8"Отправить"_cp1251, 3, Picture::Send),
    Button("BitBtn_ClearMsg", {96, 216, 72, 28}, u8"Очистить"_cp1251, 4, Picture::Clear),
    Button("BitBtn_HistoryShow", {168, 216, 72, 28}, u8"История"_cp1251, 5, Picture::History),
    Button("BitBtn_Help", {240, 216, 72, 28}, u8"Помощь"_cp1251, 6, Picture::Help),
    Button("BitBtn_Close", {312, 216, 72, 28}, u8"Выход"_cp1251, 7, Picture::Close),
    Label("Lab_History", {8, 264, 106, 13}, u8"История сообщений:"_cp1251),
    Grey({.name = "LBox_History",
          .kind = Kind::ListBox,
          .place = {8, 280, 376, 180},
          .caption = u8"История сообщений"_cp1251,
          .captioned = false,
          .tabOrder = 8,
          .font = kMessageFont}),
    Control{.name = "CBox_Save",
            .kind = Kind::CheckBox,
            .place = {8, 472, 153, 28},
            .caption = u8"Сохранять историю"_cp1251,
            .tabOrder = 9,
            .checked = true},
    Button("BitBtn_ClearHistory", {224, 472, 160, 28}, u8"Очистить историю"_cp1251, 10,
           Picture::ClearHistory, 4),
};

constexpr Control OnBanner(Control control, Font font, Colour colour) {
    control.font = font;
    control.hasTextColour = true;
    control.textColour = colour;
    control.parent = "Pan_Info";
    return control;
}

constexpr std::string_view kTownDateText =
    u8"Тихоград                                                                12.2026"_cp1251;

const std::array kForm2Controls{
    Control{.name = "Memo1",
            .kind = Kind::Memo,
            .place = {0, 0, 392, 423},
            .caption = u8"Справка"_cp1251,
            .captioned = false,
            .tabOrder = 0,
            .font = kTahoma,
            .hasBackground = true,
            .background = kTeal,
            .hasTextColour = true,
            .textColour = kYellow},
    Control{.name = "Pan_Info",
            .kind = Kind::Panel,
            .place = {1, 1, 373, 74},
            .caption = u8"Баннер"_cp1251,
            .captioned = false,
            .tabOrder = 1,
            .hasBackground = true,
            .background = kTeal},
    Control{.name = "Img_Info",
            .kind = Kind::Image,
            .place = {0, 0, kBannerWidth, kBannerHeight},
            .caption = u8"Рисунок баннера"_cp1251,
            .captioned = false,
            .parent = "Pan_Info"},
    OnBanner({.name = "Lab_PName",
              .kind = Kind::Label,
              .place = {0, 8, 371, 24},
              .caption = kApplicationTitle},
             {"Times New Roman", 19, true}, kAqua),
    OnBanner(Label("Lab_TownDate", {8, 40, 353, 14}, kTownDateText), kTahoma, kYellow),
    OnBanner(
        {.name = "Lab_Site", .kind = Kind::Link, .place = {96, 32, 176, 16}, .caption = kSiteHost},
        kLinkFont, kLime),
    OnBanner(
        {.name = "Lab_Post", .kind = Kind::Link, .place = {96, 52, 176, 16}, .caption = kAuthor},
        kLinkFont, kLime),
};

const std::array<std::string_view, 23> kHelpLines{
    "",
    "",
    "",
    "",
    "",
    "",
    u8"   Программа для отправки сообщений в локальной сети через "_cp1251,
    u8"сетевую команду net send."_cp1251,
    "",
    u8"   Для отправки сообщения:"_cp1251,
    u8" - Выберите получателя сообщения с помощью флажка "_cp1251,
    u8"«Всем» или окна выбора «Имя/Адрес»;"_cp1251,
    u8" - Введите текст сообщения;"_cp1251,
    u8" - Нажмите кнопку «Отправить» для отправки сообщения."_cp1251,
    "",
    u8"   Для просмотра истории отправленных сообщений нажмите "_cp1251,
    u8"кнопку «История». Выбрав любое сообщение из списка "_cp1251,
    u8"истории можно его просмотреть, отредактировать и "_cp1251,
    u8"отправить повторно."_cp1251,
    "",
    "",
    "",
    u8"   © 2026 Zavorora team"_cp1251,
};

// Only ASCII capitals are made small; everything else is copied as it is.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

const std::string_view kTownDate = kTownDateText;
const std::string_view kSiteHint = u8"Посетить сайт автора:"_cp1251;
const std::string_view kMailHint = u8"Написать автору:"_cp1251;

const Form kForm1{"Form1", kApplicationTitle, 392, 509, kWindowFont, kForm1Controls};
const Form kForm2{"Form2", u8"Помощь"_cp1251, 392, 423, kWindowFont, kForm2Controls};

const Control& Form::operator[](std::string_view controlName) const {
    for (const Control& control : controls)
        if (control.name == controlName) return control;
    throw std::out_of_range("no control " + std::string(controlName) + " on " + std::string(name));
}

std::vector<const Control*> Form::TabOrder() const {
    std::vector<const Control*> order;
    for (const Control& control : controls)
        if (control.tabOrder >= 0) order.push_back(&control);
    std::sort(order.begin(), order.end(),
              [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
    return order;
}

std::span<const std::string_view> HelpLines() {
    return kHelpLines;
}

std::string SiteUrl() {
    return "http://" + AsciiLower(kSiteHost);
}

std::string MailUrl(std::string_view title) {
    return "mailto:" + AsciiLower(kMailAddress) + "?subject=" + SubstituteAll(title, " ", "%20");
}

Colour BannerRowColour(int y, int height) {
    const auto v =
        static_cast<int>(std::nearbyint((1.0L - static_cast<long double>(y) / height) * 255.0L));
    return {static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(128 - v / 2), 128};
}

}  // namespace zv::design
