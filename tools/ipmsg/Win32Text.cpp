/*
 * Converts between UTF-8 and UTF-16 with the Windows code page calls and turns error codes into
 * text. Each conversion first asks for the output size with no buffer, then converts into a string
 * of exactly that size; empty input returns at once.
 */
#include "tools/ipmsg/Win32Text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "core/Text.h"

namespace zv::ipmsg {

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::wstring Utf16(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring utf16(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, utf16.data(), size);
    return utf16;
}

std::string Reason(unsigned long error) {
    const std::wstring words = SystemErrorWords(error);
    // With no words from the system the number stands alone, as in "error 5".
    return words.empty() ? "error " + std::to_string(error) : Utf8(words);
}

}  // namespace zv::ipmsg
