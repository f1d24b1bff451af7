// The CPU time of one encrypted message signed with SHA-256 (RSA-2048, AES-256, base64), a
// short one of 102 bytes: sealed and encoded at the sender, against encoding it plain; decoded
// and opened, its signature checked, at the receiver, against decoding it plain. Each pair
// runs in the same process, so that their ratio holds on a busy machine; targets: under 5 ms
// each. And the user's key made, as at the first start, 15 times since its time varies a
// lot: target under 1 s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Ipmsg.h"
#include "tools/ipmsg/Sending.h"

namespace {

using namespace zv::ipmsg;

constexpr std::string_view kText = "Совещание переносится на завтра, 15:30,\r\nв переговорную №3.";
constexpr Capa kUsed =
    Capa::kRsa2048 | Capa::kAes256 | Capa::kSignSha256 | Capa::kPacketNoIv | Capa::kEncodeBase64;
constexpr std::uint32_t kPacketNo = 1700000000;
constexpr std::uint32_t kOptions = kSendCheckOpt | kUtf8Opt;

const Identity& Me() {
    static const Identity me{"alice-<de8528ee06d62685>", "BUH-01", "Alice"};
    return me;
}

// Made before any timing: the sender's key and ours.
struct Keys {
    RsaKeyPair sender = RsaKeyPair::Generate();
    RsaKeyPair recipient = RsaKeyPair::Generate();
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

Packet SealedMessage() {
    Packet packet{kPacketNo, Me().user, Me().host, kSendMsg | kOptions | kEncryptOpt, ""};
    packet.extra = Seal(kText, packet, kUsed, TheKeys().recipient.Public(), TheKeys().sender);
    return packet;
}

void BM_SendPlain(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Encode(Message(kPacketNo, Me(), kText, kOptions)));
}

void BM_SendSealed(benchmark::State& state) {
    TheKeys();  // made outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(Encode(SealedMessage()));
}

void BM_ReceivePlain(benchmark::State& state) {
    const std::string datagram = Encode(Message(kPacketNo, Me(), kText, kOptions));
    for (auto _ : state) benchmark::DoNotOptimize(Decode(datagram));
}

void BM_ReceiveSealed(benchmark::State& state) {
    const std::string datagram = Encode(SealedMessage());
    const Keys& keys = TheKeys();
    for (auto _ : state)
        benchmark::DoNotOptimize(Open(*Decode(datagram), keys.recipient, &keys.sender.Public()));
}

void BM_GenerateKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RsaKeyPair::Generate());
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// The median of several runs, with their spread, for each figure.
void Repeated(benchmark::internal::Benchmark* b, int runs) {
    b->Repetitions(runs)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
}
void Messages(benchmark::internal::Benchmark* b) {
    Repeated(b->Unit(benchmark::kMicrosecond), 5);
    b->DisplayAggregatesOnly();
}
void KeyRuns(benchmark::internal::Benchmark* b) {
    Repeated(b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(), 15);
}

}  // namespace

// The key first, so that its first run seeds the random generator as a first start does.
BENCHMARK(BM_GenerateKey)->Apply(KeyRuns);
BENCHMARK(BM_SendPlain)->Apply(Messages);
BENCHMARK(BM_SendSealed)->Apply(Messages);
BENCHMARK(BM_ReceivePlain)->Apply(Messages);
BENCHMARK(BM_ReceiveSealed)->Apply(Messages);

BENCHMARK_MAIN();
