#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/History.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Listing.h"
#include "tools/messenger/BoxQueue.h"
#include "tools/messenger/MessengerBox.h"
#include "tools/messenger/ReceivedLog.h"
#include "tools/messenger/RecentPackets.h"

namespace zv::messenger {

// Where received messages go: into the log, then, acknowledged, into boxes on the screen.
// An acknowledgement means the message is stored, so a message is acknowledged only after
// the log has it on disk; messages that arrive together share one flush. A message sent
// again because its acknowledgement was lost is acknowledged again but neither logged nor
// shown twice. While the boxes of a sender have no room, its messages are refused before
// they are logged, so memory stays bounded and the sender learns they did not arrive.
class Inbox : public QObject {
public:
    // Sends `command` (RECVMSG or READMSG) about the message numbered `about` to `address`.
    using Answer =
        std::function<void(std::uint32_t address, std::uint32_t command, std::uint32_t about)>;

    // Messages go to `log`, and, when `formats` are given, each into a box whose header
    // names `user` (us) and the time of arrival in those formats (code page 1251). Without
    // them (no display) nothing is shown. Senders' nicknames are taken from `hosts`.
    Inbox(ReceivedLog log, std::string user, std::optional<RegionalFormats> formats,
          const ipmsg::HostList& hosts, Answer answer);
    ~Inbox() override;

    // A SENDMSG that arrived from `from` at `arrival` (`now` on the steady clock). It waits
    // for Store unless it is refused or a repeat of one stored already, which is
    // acknowledged again at once.
    void Take(const ipmsg::Packet& message, std::uint32_t from,
              std::chrono::system_clock::time_point arrival, Clock::time_point now);

    // Stores every message taken since the last call with one flush to disk; then
    // acknowledges those that ask for it and opens their boxes. A message that could not
    // be stored is neither acknowledged nor shown, unless it never would have been
    // acknowledged anyway (a broadcast, an unchecked message): that one is still shown.
    void Store();

    // A box saying that a send failed, with `reason` as `net` prints it (UTF-8).
    void ShowFailure(const std::string& reason);

private:
    // A message as its box will show it.
    struct Shown {
        BoxMessage box;
        std::uint32_t packetNo = 0;
        bool sealed = false;  // the sender asks to be told when it was read
    };
    // A message taken and not stored yet.
    struct Taken {
        std::uint32_t from = 0;
        std::uint32_t packetNo = 0;
        Clock::time_point arrived{};  // on the steady clock
        int acknowledgements = 0;     // asked for, by it and by repeats in the same batch
        LogEntry entry;
        Shown shown;
    };

    std::string Nickname(const ipmsg::Packet& message, std::uint32_t from) const;
    Taken* InBatch(std::uint32_t from, std::uint32_t packetNo);
    bool HasRoom(std::uint32_t from) const;
    void OpenLater();
    void Open();
    void Show(MessengerBox* box, const std::function<void()>& closed);

    ReceivedLog log_;
    std::string user_;
    std::optional<RegionalFormats> formats_;
    const ipmsg::HostList& hosts_;
    Answer answer_;
    RecentPackets recent_;
    BoxQueue<Shown> queue_;
    std::vector<Taken> batch_;
    // The boxes on the screen, by the place each takes in the cascade.
    std::vector<QPointer<MessengerBox>> slots_;
};

}  // namespace zv::messenger
