#include "tools/net/Service.h"

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/UserState.h"

namespace zv::net {

// The service holds its lock for as long as it runs, whatever its channel.
bool ServiceRuns(const std::filesystem::path& folder) {
    return !ipmsg::FileLock(folder / "messenger.lock", false).Held();
}

ipmsg::Reply ServiceReply(const std::string& frame) {
    if (frame.empty()) throw ipmsg::Error("The messenger service ended without answering.");
    auto reply = ipmsg::DecodeReply(frame);
    if (!reply) {
        throw ipmsg::Error(
            "The messenger service gave an answer this net does not understand (another "
            "version?): restart it with 'net stop messenger' and 'net start messenger'.");
    }
    return *reply;
}

}  // namespace zv::net
