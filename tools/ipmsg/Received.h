#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/ipmsg/Ipmsg.h"

// What a peer sent, made fit to show and to store: plain UTF-8 whatever arrived.
namespace zv::ipmsg {

// The longest text any of these functions gives, in bytes; a full datagram fits whole.
inline constexpr std::size_t kMaxReceivedText = 4 * kMaxDatagram;

// The line added to a message whose sender attached files.
inline constexpr std::string_view kAttachmentNote =
    "Отправитель приложил к сообщению файлы, которые эта программа не принимает.";

// `bytes` from a peer as UTF-8 text: read as UTF-8 when `utf8` (the packet carries
// UTF8OPT) or when they are valid UTF-8, else as code page 1251. CR LF and lone CR become
// LF; LF and TAB stay; every other control character is shown by a visible placeholder
// (U+2400 plus its code for C0, U+2421 for DEL, U+FFFD for C1), as is each invalid UTF-8
// sequence (U+FFFD). Longer results are cut after the last whole character that fits in
// kMaxReceivedText bytes.
std::string PeerText(std::string_view bytes, bool utf8);

// PeerText for a one-line field (a host, user or nickname): line breaks and TAB become
// placeholders too.
std::string PeerLine(std::string_view bytes, bool utf8);

// The most characters of a name that PeerName gives.
inline constexpr std::size_t kMaxPeerName = 100;

// PeerLine for a name shown beside text of ours (a box's header, a `net view` line on a
// terminal): without the line and paragraph separators, every format character
// (bidirectional controls among them), every noncharacter (Qt starts a paragraph at U+FDD0
// and U+FDD1) and the object replacement character, so that it can neither start a line nor
// reorder or hide what stands around it; cut after its first kMaxPeerName characters, so
// that it cannot push the rest away. Right-to-left letters stay.
std::string PeerName(std::string_view bytes, bool utf8);

// The text of a received SENDMSG: the extra section's first string (PeerText), followed,
// when FILEATTACHOPT is set, by a line holding kAttachmentNote.
std::string ReceivedText(const Packet& packet);

}  // namespace zv::ipmsg
