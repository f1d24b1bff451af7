#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace zv::messenger {

// Tells when an IPv4 address of this computer comes or goes (a network joined, a cable
// plugged in, a laptop resumed), from the kernel's routing messages: nothing is polled.
class AddressEvents : public QObject {
public:
    // `changed` runs after each batch of address messages. Without the kernel's messages
    // (another system, no permission) nothing is ever told.
    explicit AddressEvents(std::function<void()> changed);
    ~AddressEvents() override;
    AddressEvents(const AddressEvents&) = delete;
    AddressEvents& operator=(const AddressEvents&) = delete;

private:
    void OnMessages();

    std::function<void()> changed_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zv::messenger
