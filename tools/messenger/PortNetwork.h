#pragma once

#include "tools/ipmsg/Port.h"
#include "tools/messenger/Service.h"

namespace zv::messenger {

// The network as a driver gives it to the service: the datagrams and the addresses are the
// port's; name lookups are left to the driver, which knows its event loop.
class PortNetwork : public Network {
public:
    // `port` is only kept here, so it may still be under construction.
    explicit PortNetwork(ipmsg::Port& port) : port_(port) {}

    void SendTo(std::uint32_t address, const std::string& datagram) override {
        port_.SendTo(address, datagram);
    }
    void Broadcast(const std::string& datagram) override { port_.Broadcast(datagram); }
    bool IsOwn(std::uint32_t address) const override { return port_.IsOwn(address); }
    bool IsBroadcast(std::uint32_t address) const override { return port_.IsBroadcast(address); }
    void OtherNetworks(const std::vector<ipmsg::Destination>& destinations) override {
        port_.OtherNetworks(destinations);
    }
    std::vector<std::uint32_t> Addresses() override { return port_.Addresses(); }
    std::vector<std::uint32_t> Broadcasts() const override { return port_.Broadcasts(); }

private:
    ipmsg::Port& port_;
};

}  // namespace zv::messenger
