#include "tools/messenger/win32/AddressEvents.h"

namespace zv::messenger {

AddressEvents::AddressEvents(HWND window, UINT message) : window_(window), message_(message) {
    if (NotifyUnicastIpAddressChange(AF_INET, &AddressEvents::OnChange, this, FALSE,
                                     &notifications_) != NO_ERROR) {
        notifications_ = nullptr;
    }
}

AddressEvents::~AddressEvents() {
    if (notifications_ != nullptr) CancelMibChangeNotify2(notifications_);
}

// Which address changed is read again from the interfaces by whoever is told.
void WINAPI AddressEvents::OnChange(void* events, MIB_UNICASTIPADDRESS_ROW*,
                                    MIB_NOTIFICATION_TYPE) {
    auto* self = static_cast<AddressEvents*>(events);
    if (!self->posted_.exchange(true) && !PostMessageW(self->window_, self->message_, 0, 0))
        self->posted_ = false;
}

}  // namespace zv::messenger
