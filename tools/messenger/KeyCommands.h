#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/ipmsg/Request.h"
#include "tools/messenger/PinnedKeys.h"

// What `net keys`, `net trust` and `net keys --forget` say, and how they read the identity
// the user typed: the same through the messenger service as in `net` alone.
namespace zv::messenger {

// The identity the user typed as USER@HOST, UTF-8: split at the last '@', as host names
// never hold one, and made an identity as a sender's names are (IdentityOf). Either part may
// be empty, as a sender's may. Throws std::invalid_argument with the reason for text without
// '@', that is not UTF-8, that holds a control character, or a part longer than a name is
// kept (kMaxPeerName characters).
Identity ParseUserAtHost(std::string_view text);

// The identity as the listing names it, which ParseUserAtHost reads back.
std::string UserAtHost(const Identity& identity);

// What `net keys` prints: the fingerprint of our key, whose modulus is `own` (none when no
// key was made yet), then each identity of `pinned` with its key's fingerprint, when it was
// pinned and last seen, and any other key that signed since, with when it last did. Times
// as the file keeps them (TimeText).
std::string KeysListing(std::optional<std::string_view> own, const PinnedKeys& pinned);

// The replies to `net trust` and `net keys --forget`, once PinnedKeys::TrustOther or
// PinnedKeys::Forget gave `done`; `pinned` is the table after it.
ipmsg::Reply TrustReply(const PinnedKeys& pinned, const Identity& identity, bool done);
ipmsg::Reply ForgetReply(const Identity& identity, bool done);

}  // namespace zv::messenger
