#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ipmsg/Request.h"

// `net`'s side of the messenger service, through each system's own local channel to it: a
// Unix socket on POSIX systems, a named pipe on Windows.
namespace zv::net {

// The lines of `net`'s usage about the service; empty where there is none.
extern const std::string_view kServiceUsage;

// The service's answer to `request`, or nothing when no service answers on its channel
// (on POSIX systems the socket in `folder`). Throws ipmsg::Error when one answered but its
// reply never came whole, or when what answers is not this user's service.
std::optional<ipmsg::Reply> AskService(const std::filesystem::path& folder,
                                       const ipmsg::Request& request);

// Starts the `messenger` that lies beside this `net`, detached, and returns once it is
// ready. Throws ipmsg::Error with its reason when it could not start.
void StartService();

// Asks the service to stop and returns once it has gone; one that holds its lock but does
// not answer on its channel is told otherwise (by a signal, or through its window). Throws
// ipmsg::Error when none runs.
void StopService(const std::filesystem::path& folder);

// Whether a messenger service of this user runs, answering or not.
bool ServiceRuns(const std::filesystem::path& folder);

// The service's reply in `frame`, as its channel gave it whole. Throws ipmsg::Error when the
// frame is empty (the service ended without answering) or cannot be read.
ipmsg::Reply ServiceReply(const std::string& frame);

// What `net` says when the service runs but its channel does not answer.
std::string NotAnsweringText(const std::filesystem::path& folder);

// Writes or removes what starts the service of this copy at every login (the XDG autostart
// entry, the user's Run key); returns where that is, as `net` shows it. Throws ipmsg::Error
// when that fails.
std::string AddAutostart();
std::string RemoveAutostart();

}  // namespace zv::net
