#pragma once

#include "tools/ipmsg/Crypto.h"

namespace zv::test {

// Key pairs for the tests of one run, made once each: making one takes a tenth of a second.
inline const ipmsg::RsaKeyPair& OwnKey() {
    static const ipmsg::RsaKeyPair key = ipmsg::RsaKeyPair::Generate();
    return key;
}

inline const ipmsg::RsaKeyPair& PeerKey() {
    static const ipmsg::RsaKeyPair key = ipmsg::RsaKeyPair::Generate();
    return key;
}

inline const ipmsg::RsaKeyPair& OtherKey() {
    static const ipmsg::RsaKeyPair key = ipmsg::RsaKeyPair::Generate();
    return key;
}

}  // namespace zv::test
