/*
 * Keeps the public keys peers sent in answer to our requests. Ask notes an address and time. Take
 * accepts an ANSPUBKEY only from a noted address within kAnswerTime. It checks that a usable
 * algorithm is offered and that the key matches the digest in the user name, then stores the key
 * under (user, host). order_ tracks insertion so the oldest key is dropped past kMaxKeys.
 */
#include "tools/ipmsg/PeerKeys.h"

#include <algorithm>

#include "tools/ipmsg/Error.h"

namespace zv::ipmsg {

namespace {

constexpr Capa kUsable = Capa::kRsa2048 | Capa::kAes256;

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// IP Messenger writes the digest in small letters; a name may have it in either.
bool DigestFits(std::string_view user, std::string_view modulus) {
    const std::string_view digest = SplitDigestName(user).digest;
    // A user name without a digest accepts any key.
    return digest.empty() || Lower(digest) == KeyDigest(modulus);
}

}  // namespace

const PublicKey* PeerKeys::Find(std::string_view user, std::string_view host) const {
    const auto key = keys_.find({std::string(user), std::string(host)});
    return key == keys_.end() ? nullptr : &key->second;
}

void PeerKeys::Expire(Clock::time_point now) {
    // An ask made at t is dropped from t + 5 s onward, so an answer arriving exactly then is
    // refused.
    std::erase_if(asked_, [now](const auto& ask) { return ask.second + kAnswerTime <= now; });
}

bool PeerKeys::Ask(std::uint32_t address, Clock::time_point now) {
    Expire(now);
    // An address already waiting may be asked again when the table is full; this only renews its
    // time.
    if (asked_.size() >= kMaxAsked && !asked_.contains(address)) return false;
    asked_[address] = now;
    return true;
}

Offered PeerKeys::Take(const Packet& answer, std::uint32_t from, Clock::time_point now) {
    Expire(now);
    const auto ask = asked_.find(from);
    if (ask == asked_.end()) return Offered::kNothing;
    const std::string_view extra = answer.extra;
    PublicKey key;
    try {
        const Capa offered = ParseGetPubKey(extra.substr(0, extra.find(':')));
        if (!Has(offered, kUsable)) {
            // A reply offering only old algorithms ends the wait. A malformed one (caught below)
            // leaves the ask in place, so a later valid answer within the window still counts.
            asked_.erase(ask);
            return Offered::kOnlyOld;
        }
        key = ParseAnsPubKey(extra);
    } catch (const Error&) {
        return Offered::kNothing;
    }
    if (!DigestFits(answer.user, key.modulus)) return Offered::kNothing;
    asked_.erase(ask);
    Name name{answer.user, answer.host};
    const auto [kept, added] = keys_.insert_or_assign(name, std::move(key));
    // Replacing a known name's key keeps its old place in order_, so the name is evicted as early
    // as it would have been.
    if (added) {
        order_.push_back(std::move(name));
        if (order_.size() > kMaxKeys) {
            keys_.erase(order_.front());
            order_.pop_front();
        }
    }
    return Offered::kKey;
}

}  // namespace zv::ipmsg
