#pragma once

#include <string>
#include <string_view>

// Text between the library's UTF-8 and the UTF-16 of the Windows API.
namespace zv::ipmsg {

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);

// `text`, UTF-8, as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring Utf16(std::string_view text);

// The system's own words for the Win32 or Winsock error code `error`, in UTF-8.
std::string Reason(unsigned long error);

}  // namespace zv::ipmsg
