/*
 * Opens a non-blocking, broadcast-capable UDP socket bound to a port on every local IPv4 address,
 * and sends, receives and waits on it through Winsock, which StartWinsock brings up before the
 * first socket or name lookup. When binding fails because the port is held, PortHolder reads the
 * system's UDP table for the owning process and ProgramName finds its program in a process
 * snapshot, so TakenText can say who holds it. Interfaces lists the IPv4 addresses of adapters
 * that are up, with masks and broadcast addresses, and LookUpHost resolves a name to one IPv4
 * address. Addresses and ports cross these functions in host byte order and are converted only at
 * the socket calls.
 */
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock:
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <cwctype>
#include <vector>

#include "tools/ipmsg/Port.h"
#include "tools/ipmsg/Socket.h"
#include "tools/ipmsg/Win32Text.h"

// The UDP port and the interfaces on Winsock; who holds a port as the IP Helper tells.
namespace zv::ipmsg {

namespace {

// Turned off, as otherwise a datagram to a port nobody listens on makes a later read fail.
constexpr DWORD kUdpConnectionReset = _WSAIOW(IOC_VENDOR, 12);

// Winsock starts once, for the whole process, and stays until it ends.
void StartWinsock() {
    // C++ runs this initialiser once even with concurrent callers, so later calls only test the
    // stored result; a failed start is remembered and thrown again as Error on every call.
    static const int failed = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (failed) throw Error("Cannot start Windows Sockets: " + Reason(static_cast<DWORD>(failed)));
}

SOCKET Handle(system::Socket socket) {
    return static_cast<SOCKET>(socket);
}

// Must run right after the failing call, since WSAGetLastError reports only the latest Winsock
// failure on this thread.
std::string SocketError(const std::string& what) {
    return what + ": " + Reason(static_cast<DWORD>(WSAGetLastError()));
}

std::uint32_t AddressOf(const sockaddr* address) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr.s_addr = htonl(address);
    return socketAddress;
}

bool SetOption(SOCKET socket, int option) {
    const BOOL on = TRUE;
    return setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on) ==
           0;
}

// The process that holds UDP `port` on some address, when the system tells.
std::optional<DWORD> PortHolder(std::uint16_t port) {
    // `size` starts at 0, so the first call only reports the size the table needs; later tries
    // allocate it, and up to three are made because the table can grow between calls.
    std::vector<char> buffer;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        result = GetExtendedUdpTable(buffer.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    }
    // Any other failure, or a table still growing after three tries, leaves the holder unknown.
    if (result != NO_ERROR) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
    // Rows for every local address are searched, and the first row with the port wins.
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = table->table[i];
        // The port is in network byte order in the low half.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) return row.dwOwningPid;
    }
    return std::nullopt;
}

// The file name of process `id`'s program; a snapshot names other users' processes too.
std::wstring ProgramName(DWORD id) {
    // The snapshot lists all processes; the walk stops at the first entry with a matching id, and
    // an empty name means no match or no snapshot.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    std::wstring name;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && name.empty();
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) name = entry.szExeFile;
    }
    // The snapshot handle is closed on every path after it was created.
    CloseHandle(snapshot);
    return name;
}

// Only `name` is lowercased, so `other` must be given in lowercase for a match.
bool SameName(std::wstring name, std::wstring_view other) {
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    return name == other;
}

}  // namespace

namespace system {

Socket OpenPort(std::uint16_t port) {
    StartWinsock();
    // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket.
    const SOCKET socket =
        WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) throw Error(SocketError("Cannot open a UDP socket"));
    // Exclusive, so that no program can bind the port beside us and take our datagrams.
    u_long nonBlocking = 1;
    DWORD off = FALSE;
    DWORD unused = 0;
    if (!SetOption(socket, SO_EXCLUSIVEADDRUSE) || !SetOption(socket, SO_BROADCAST) ||
        ioctlsocket(socket, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
        // The error text is built before closesocket, which could replace the last error.
        const std::string error = SocketError("Cannot use UDP port " + std::to_string(port));
        closesocket(socket);
        throw Error(error);
    }
    // The result is not checked; the socket is used whether or not the option took.
    WSAIoctl(socket, kUdpConnectionReset, &off, sizeof off, nullptr, 0, &unused, nullptr, nullptr);
    const sockaddr_in local = SocketAddress(INADDR_ANY, port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved before closesocket, which may overwrite the last error.
        const int error = WSAGetLastError();
        closesocket(socket);
        // A port held exclusively refuses with an access error.
        if (error == WSAEADDRINUSE || (error == WSAEACCES && PortHolder(port))) {
            // A holder found by PortHolder tells an exclusive hold apart from an access error with
            // no holder, which is reported below as a plain error.
            throw PortTaken(TakenText(port));
        }
        throw Error("Cannot use UDP port " + std::to_string(port) + ": " +
                    Reason(static_cast<DWORD>(error)));
    }
    return static_cast<Socket>(socket);
}

void Close(Socket socket) {
    closesocket(Handle(socket));
}

std::optional<std::string> SendTo(Socket socket, std::uint32_t address, std::uint16_t port,
                                  std::string_view datagram) {
    const sockaddr_in to = SocketAddress(address, port);
    // A full send buffer (WSAEWOULDBLOCK on this non-blocking socket) drops the datagram and still
    // returns nothing; any other failure returns the system's reason.
    if (sendto(Handle(socket), datagram.data(), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        return Reason(static_cast<DWORD>(WSAGetLastError()));
    }
    return std::nullopt;
}

Read ReceiveFrom(Socket socket, std::span<char> buffer, Datagram& datagram) {
    sockaddr_in from{};
    int fromSize = sizeof from;
    const int size = recvfrom(Handle(socket), buffer.data(), static_cast<int>(buffer.size()), 0,
                              reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (size == SOCKET_ERROR) {
        // kNothing when no datagram is queued; `datagram` is changed only when one is read.
        return WSAGetLastError() == WSAEWOULDBLOCK ? Read::kNothing : Read::kFailed;
    }
    // Size, then sender address and port, both in host byte order.
    datagram = {static_cast<std::size_t>(size), AddressOf(reinterpret_cast<sockaddr*>(&from)),
                ntohs(from.sin_port)};
    return Read::kDatagram;
}

void WaitForDatagram(Socket socket, std::chrono::milliseconds most) {
    WSAPOLLFD wait{Handle(socket), POLLRDNORM, 0};
    // Returns when a datagram is readable or `most` has passed, without saying which, so a later
    // ReceiveFrom may still give kNothing.
    if (WSAPoll(&wait, 1, static_cast<INT>(most.count())) == SOCKET_ERROR) {
        throw Error(SocketError("Cannot receive"));
    }
}

std::optional<std::vector<Interface>> Interfaces() {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<char> buffer;
    // Starts at 16 KiB; on ERROR_BUFFER_OVERFLOW the call sets `size` to what it needs and the
    // loop tries again, three tries in all.
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result =
            GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                 reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    std::vector<Interface> interfaces;
    // No adapters gives an empty list, not a failure; any other error, overflow after three tries
    // included, gives nothing.
    if (result == ERROR_NO_DATA) return interfaces;
    if (result != NO_ERROR) return std::nullopt;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        // Each IPv4 unicast address of an adapter that is up becomes one entry.
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            if (unicast->Address.lpSockaddr->sa_family != AF_INET) continue;
            Interface entry;
            entry.address = AddressOf(unicast->Address.lpSockaddr);
            // The loopback reaches no network, and networks of one or two addresses have no
            // broadcast address.
            const unsigned prefix = unicast->OnLinkPrefixLength;
            if (adapter->IfType != IF_TYPE_SOFTWARE_LOOPBACK && prefix > 0 && prefix < 31) {
                entry.mask = 0xffffffffu << (32 - prefix);
                entry.broadcast = entry.address | ~entry.mask;
            }
            interfaces.push_back(entry);
        }
    }
    return interfaces;
}

// Our own messenger service is never called another program: one that holds the port
// while this user's does not run is another user's.
std::string TakenText(std::uint16_t port) {
    const std::string what = "UDP port " + std::to_string(port);
    auto holder = PortHolder(port);
    if (holder == 0u) holder.reset();  // held by a process the system does not name
    // Empty when no holder is known or its process is not in the snapshot, and then no program is
    // named below.
    const std::wstring name = holder ? ProgramName(*holder) : std::wstring();
    const std::string process = holder ? "process " + std::to_string(*holder) : "";
    // The match ignores case, so MESSENGER.EXE also counts as the messenger service.
    if (SameName(name, L"messenger.exe")) {
        return what + " is held by the messenger service of another user of this computer (" +
               process + "): only one user's service can receive messages here.";
    }
    std::string text =
        what + " is in use by another program on this computer (an IP Messenger client?)";
    if (!name.empty()) text += ": " + Utf8(name) + ", " + process;
    return text + ". Close it and try again.";
}

std::string FirewallHint() {
    return "allow it in Windows Defender Firewall for messenger.exe and net.exe";
}

}  // namespace system

std::optional<std::uint32_t> LookUpHost(const std::string& name) {
    StartWinsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* found = nullptr;
    // Only IPv4 results are asked for; the name goes to the wide call as UTF-16, and the first
    // result is taken.
    if (GetAddrInfoW(Utf16(name).c_str(), nullptr, &hints, &found) != 0 || !found) {
        return std::nullopt;
    }
    auto address = AddressOf(found->ai_addr);
    // The address was copied out before the list is freed.
    FreeAddrInfoW(found);
    return address;
}

}  // namespace zv::ipmsg
