#pragma once

#include <string>

// The named pipe between `net` and this user's messenger service on Windows, and who may be
// at either end of it: the user who runs both, as Windows names users, by a SID.
namespace zv::ipmsg {

// The class of the service's hidden window, which `net` asks to close when the pipe does
// not answer.
inline constexpr wchar_t kServiceWindowClass[] = L"Zavorora.Messenger";

// This process's user as a SID string (S-1-5-21-...). Throws Error when Windows does not tell.
std::wstring UserSid();

// The pipe of the messenger service of the user `sid`. Pipes have one name space for every
// user of the computer, so the name holds the user's.
std::wstring ServicePipeName(const std::wstring& sid);

// The security descriptor, in SDDL, of that pipe: the user `sid` owns it and alone may open
// it.
std::wstring ServicePipeSecurity(const std::wstring& sid);

// Whether the access token `token` (a HANDLE open for TOKEN_QUERY) is the user `sid`'s, and
// not one that holds the user only to deny it access.
bool TokenOfUser(void* token, const std::wstring& sid);

// Whether the process `id` runs as the user `sid`.
bool ProcessOfUser(unsigned long id, const std::wstring& sid);

// Whether the user `sid` serves the pipe whose client end is `client` (a HANDLE opened with
// READ_CONTROL): the user owns the pipe, which no other user can make so, and, where Windows
// names the server's process, that process runs as the user.
bool ServedByUser(void* client, const std::wstring& sid);

}  // namespace zv::ipmsg
