// Messages sealed by Seal for check_sealed.py, which opens them with Python's cryptography: a
// line each, the text and the whole SENDMSG datagram in hex. Sealed to Python's "key", signed
// by its "other_key".
#include <cstdio>
#include <string>

#include "tests/net/Vectors.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Sealed.h"

namespace zv::ipmsg {
namespace {

std::string Repeated(std::string_view text, std::size_t count) {
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i) repeated += text;
    return repeated;
}

Packet Header(std::uint32_t packetNo) {
    return {packetNo, "alice", "pc", kSendMsg | kSendCheckOpt | kEncryptOpt | kUtf8Opt, ""};
}

void PrintSealed(std::uint32_t packetNo, Capa used, const std::string& text) {
    Packet packet = Header(packetNo);
    packet.extra = Seal(text, packet, used, vectors::PythonKey().Public(), vectors::OtherKey());
    const std::string textHex = ToHex(text);
    std::printf("%s %s\n", textHex.empty() ? "-" : textHex.c_str(), ToHex(Encode(packet)).c_str());
}

int Main() {
    const Capa sha256Base64{0x41900004};
    PrintSealed(1700000000, sha256Base64, "Привет,\r\nмир!");
    PrintSealed(123, Capa{0x20900004}, "hello\rworld\n");
    PrintSealed(4294967295, Capa{0x01900004}, "");
    PrintSealed(7, Capa{0x41100004}, Repeated("Сообщение без номера в IV. ", 40));
    const std::size_t most = MaxSealedText(Encode(Header(1700000001)).size(), sha256Base64);
    PrintSealed(1700000001, sha256Base64, std::string(most, 'x'));
    return 0;
}

}  // namespace
}  // namespace zv::ipmsg

int main() {
    return zv::ipmsg::Main();
}
