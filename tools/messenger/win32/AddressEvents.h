#pragma once

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
// After winsock2.h:
#include <ws2ipdef.h>
// After ws2ipdef.h, for the notifications:
#include <iphlpapi.h>

#include <atomic>

namespace zv::messenger {

// Posts `message` to `window` when an IPv4 address of this computer comes, goes or changes
// (a network joined, a cable plugged in, a laptop resumed), from the IP Helper's
// notifications: nothing is polled. They come on a thread of the system's, so a burst of
// them posts one message, and the next is posted once the window has Taken it.
class AddressEvents {
public:
    // Without the notifications (an older system) nothing is ever told.
    AddressEvents(HWND window, UINT message);
    // Returns once no notification is running.
    ~AddressEvents();
    AddressEvents(const AddressEvents&) = delete;
    AddressEvents& operator=(const AddressEvents&) = delete;

    // The posted message was taken: the next change posts again.
    void Taken() { posted_ = false; }

private:
    static void WINAPI OnChange(void* events, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE);

    HWND window_;
    UINT message_;
    std::atomic<bool> posted_ = false;
    HANDLE notifications_ = nullptr;
};

}  // namespace zv::messenger
