#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Sealed.h"

// The public keys peers gave us, each kept for the user and host that its ANSPUBKEY named
// (a user name's digest included), as IP Messenger keeps them. Only answers from addresses
// we asked are taken, and only keys that give the digest their user name carries, so that
// no one can plant a key for another's name.
namespace zv::ipmsg {

// What an ANSPUBKEY offered.
enum class Offered {
    kNothing,  // not asked for, malformed, or not the key its user name's digest names
    kOnlyOld,  // only RSA-1024 and Blowfish, which we do not use: the peer gets plain text
    kKey,      // a key we encrypt to, kept now
};

class PeerKeys {
public:
    // Past them, the oldest are dropped: a key dropped is fetched again when needed.
    static constexpr std::size_t kMaxKeys = 1024;
    static constexpr std::size_t kMaxAsked = 256;
    // How long an answer to a key request is taken.
    static constexpr Clock::duration kAnswerTime = std::chrono::seconds(5);

    // The key of `user` at `host`, when one was given.
    const PublicKey* Find(std::string_view user, std::string_view host) const;

    // `address` was sent a key request at `now`: its answers are taken until kAnswerTime
    // later. False, and nothing noted, when too many other requests wait: the caller then
    // does not send it.
    bool Ask(std::uint32_t address, Clock::time_point now);

    // Takes the key of `answer`, an ANSPUBKEY from `from` at `now`.
    Offered Take(const Packet& answer, std::uint32_t from, Clock::time_point now);

private:
    using Name = std::pair<std::string, std::string>;  // user, host
    void Expire(Clock::time_point now);

    std::map<Name, PublicKey> keys_;
    std::deque<Name> order_;  // oldest first
    std::map<std::uint32_t, Clock::time_point> asked_;
};

}  // namespace zv::ipmsg
