/*
 * Opens a netlink routing socket subscribed to IPv4 address changes, and lets a Qt socket notifier
 * call OnMessages when it is readable. OnMessages drains every pending message and runs the
 * callback at most once per batch. If the socket cannot be opened or bound, no notifier is made
 * and the callback never runs.
 */
#include "tools/messenger/qt/AddressEvents.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zv::messenger {

AddressEvents::AddressEvents(std::function<void()> changed) : changed_(std::move(changed)) {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &AddressEvents::OnMessages);
}

AddressEvents::~AddressEvents() {
    // The notifier goes before the descriptor it watches is closed.
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
}

// Which address changed is read again from the interfaces by whoever is told; a lost
// message (a full buffer) is told all the same.
void AddressEvents::OnMessages() {
    bool told = false;
    std::array<char, 8192> buffer;
    // The socket is non-blocking, so reading goes on until recv fails with EAGAIN or returns zero.
    // ENOBUFS means the kernel dropped messages; it counts as a change, and reading continues.
    for (;;) {
        const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == ENOBUFS) {
            told = true;
            continue;
        }
        if (got <= 0) break;
        auto* message = reinterpret_cast<nlmsghdr*>(buffer.data());
        // One datagram may hold several headers; NLMSG_OK and NLMSG_NEXT walk them, shrinking size
        // as they go.
        for (auto size = static_cast<unsigned>(got); NLMSG_OK(message, size);
             message = NLMSG_NEXT(message, size)) {
            told |= message->nlmsg_type == RTM_NEWADDR || message->nlmsg_type == RTM_DELADDR;
        }
    }
    if (told) changed_();
}

}  // namespace zv::messenger
