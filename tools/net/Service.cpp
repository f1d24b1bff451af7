#include "tools/net/Service.h"

#include "tools/ipmsg/UserState.h"

namespace zv::net {

// The service holds its lock for as long as it runs, whatever its channel.
bool ServiceRuns(const std::filesystem::path& folder) {
    return !ipmsg::FileLock(folder / "messenger.lock", false).Held();
}

}  // namespace zv::net
