#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ipmsg/Request.h"

// `net`'s side of the messenger service, through each system's own local channel to it: a
// Unix socket on POSIX systems. Windows has no service yet: nothing answers there, and
// starting, stopping and the start at login fail with a reason.
namespace zv::net {

// The lines of `net`'s usage about the service; empty where there is none.
extern const std::string_view kServiceUsage;

// The service's answer to `request`, or nothing when no service answers on the socket in
// `folder`. Throws ipmsg::Error when one answered but its reply never came whole.
std::optional<ipmsg::Reply> AskService(const std::filesystem::path& folder,
                                       const ipmsg::Request& request);

// Starts the `messenger` that lies beside this `net`, detached, and returns once it is
// ready. Throws ipmsg::Error with its reason when it could not start.
void StartService();

// Asks the service to stop and returns once it has gone; one that holds its lock but does
// not answer on its socket is told by a signal. Throws ipmsg::Error when none runs.
void StopService(const std::filesystem::path& folder);

// Whether a messenger service of this user runs, answering or not.
bool ServiceRuns(const std::filesystem::path& folder);

// What `net` says when the service runs but its socket does not answer.
std::string NotAnsweringText(const std::filesystem::path& folder);

// Writes or removes the XDG autostart entry that runs `net start messenger` of this copy
// at every login; returns the entry's path. Throws ipmsg::Error when that fails.
std::filesystem::path AddAutostart();
std::filesystem::path RemoveAutostart();

}  // namespace zv::net
