#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

#include "core/Text.h"

// The core speaks code page 1251 bytes, the widgets UTF-16: each text crosses once, here.
namespace zv {

inline QString FromCp1251(std::string_view text) {
    return QString::fromStdU16String(Cp1251ToUtf16(text));
}

inline std::string ToCp1251(QStringView text) {
    return Utf16ToCp1251(std::u16string_view(text.utf16(), static_cast<std::size_t>(text.size())));
}

}  // namespace zv
