#include "tools/ipmsg/ServicePipe.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Win32Text.h"

namespace zv::ipmsg {

namespace {

struct LocalFreeing {
    void operator()(void* memory) const { LocalFree(memory); }
};
using Sid = std::unique_ptr<void, LocalFreeing>;

Sid SidOf(const std::wstring& text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &sid)) return nullptr;
    return Sid(sid);
}

// The user of `token`; empty when it cannot be read.
std::vector<BYTE> TokenUserOf(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
    return user;
}

}  // namespace

std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw Error("Cannot tell who runs this program: " + Reason(GetLastError()));
    const std::vector<BYTE> user = TokenUserOf(token);
    CloseHandle(token);
    LPWSTR text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(
                            reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) {
        throw Error("Cannot tell who runs this program: " + Reason(GetLastError()));
    }
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

std::wstring ServicePipeName(const std::wstring& sid) {
    return L"\\\\.\\pipe\\Zavorora.messenger." + sid;
}

// Protected, so that nothing is inherited; full access to the user, none to anyone else.
std::wstring ServicePipeSecurity(const std::wstring& sid) {
    return L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
}

bool TokenOfUser(void* token, const std::wstring& sid) {
    const std::vector<BYTE> user = TokenUserOf(token);
    const Sid wanted = SidOf(sid);
    if (user.empty() || !wanted) return false;
    const SID_AND_ATTRIBUTES& who = reinterpret_cast<const TOKEN_USER*>(user.data())->User;
    return (who.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0 && EqualSid(who.Sid, wanted.get());
}

bool ProcessOfUser(unsigned long id, const std::wstring& sid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    HANDLE token = nullptr;
    const bool opened = OpenProcessToken(process, TOKEN_QUERY, &token);
    CloseHandle(process);
    if (!opened) return false;
    const bool same = TokenOfUser(token, sid);
    CloseHandle(token);
    return same;
}

bool ServedByUser(void* client, const std::wstring& sid) {
    const Sid wanted = SidOf(sid);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!wanted || GetSecurityInfo(client, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &security) != ERROR_SUCCESS) {
        return false;
    }
    const bool owned = owner != nullptr && EqualSid(owner, wanted.get());
    LocalFree(security);
    if (!owned) return false;
    // Where the server's process is not named (Wine says 0), the owner is proof enough.
    ULONG server = 0;
    return !GetNamedPipeServerProcessId(client, &server) || server == 0 ||
           ProcessOfUser(server, sid);
}

}  // namespace zv::ipmsg
