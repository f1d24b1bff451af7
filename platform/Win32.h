#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/Text.h"

// What the Windows files of the platform layer share: core's code page 1251 text is turned
// into the W functions' UTF-16 here, once, at the edge.
namespace zv::win32 {

inline std::wstring Wide(std::string_view cp1251) {
    const std::u16string text = Cp1251ToUtf16(cp1251);
    return {text.begin(), text.end()};
}

inline std::string Cp1251(std::wstring_view text) {
    return Utf16ToCp1251(std::u16string(text.begin(), text.end()));
}

// Closes a kernel handle when it goes; empty for null and INVALID_HANDLE_VALUE alike.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_) CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace zv::win32
