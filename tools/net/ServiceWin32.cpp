#include "tools/ipmsg/Error.h"
#include "tools/net/Service.h"

// Windows has no messenger service yet; its channel will be a named pipe. Until then no
// service answers, and `net` runs alone.
namespace zv::net {

namespace {

constexpr std::string_view kNoService =
    "There is no messenger service for Windows yet: net view and net send work without it, "
    "and to receive messages this computer needs an IP Messenger client.";

}  // namespace

const std::string_view kServiceUsage = {};

std::optional<ipmsg::Reply> AskService(const std::filesystem::path&, const ipmsg::Request&) {
    return std::nullopt;
}

void StartService() {
    throw ipmsg::Error(std::string(kNoService));
}

void StopService(const std::filesystem::path&) {
    throw ipmsg::Error(std::string(kNoService));
}

std::string NotAnsweringText(const std::filesystem::path&) {
    return "The messenger service runs but does not answer.";
}

std::filesystem::path AddAutostart() {
    throw ipmsg::Error(std::string(kNoService));
}

std::filesystem::path RemoveAutostart() {
    throw ipmsg::Error(std::string(kNoService));
}

}  // namespace zv::net
