#include "tools/messenger/Service.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/core/TestFolder.h"
#include "tests/messenger/TestKeys.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Sending.h"
#include "tools/messenger/KeyCommands.h"

// The service's rules on a fake network and a clock the test moves: nothing waits.
namespace zv::messenger {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ipmsg::Packet;
using ipmsg::Reply;
using ipmsg::Request;

constexpr std::uint32_t kOwn = 0x0a000002;        // 10.0.0.2, us
constexpr std::uint32_t kPeer = 0x0a000003;       // 10.0.0.3
constexpr std::uint32_t kOther = 0x0a000042;      // 10.0.0.66
constexpr std::uint32_t kBroadcast = 0x0a0000ff;  // 10.0.0.255
constexpr std::uint32_t kFlood = 0x0a010000;      // 10.1.0.0 and up, forged
const Clock::time_point kStart = Clock::time_point(1h);
// The wall clock's time when a request comes.
const std::chrono::system_clock::time_point kWall = std::chrono::sys_days{2026y / 5 / 4} + 9h;
// Where the numbers of packets other than messages start.
constexpr std::uint32_t kOtherNumbers = 5000000;

struct Datagram {
    std::uint32_t to;  // 0 for a broadcast
    Packet packet;
};

// Addresses of `datagrams`, broadcasts as 0.
std::set<std::uint32_t> To(const std::vector<Datagram>& datagrams) {
    std::set<std::uint32_t> to;
    for (const Datagram& d : datagrams) to.insert(d.to);
    return to;
}

class FakeNetwork : public Network {
public:
    void SendTo(std::uint32_t address, const std::string& datagram) override {
        sent.push_back({address, *ipmsg::Decode(datagram)});
    }
    void Broadcast(const std::string& datagram) override {
        sent.push_back({0, *ipmsg::Decode(datagram)});
    }
    bool IsOwn(std::uint32_t address) const override {
        return address == kOwn || (address >> 24) == 127;
    }
    bool IsBroadcast(std::uint32_t address) const override {
        return address == kBroadcast || address == 0xffffffff;
    }
    void OtherNetworks(const std::vector<ipmsg::Destination>& destinations) override {
        others = destinations;
    }
    std::vector<std::uint32_t> Addresses() override { return addresses; }
    std::vector<std::uint32_t> Broadcasts() const override { return {0xffffffff, kBroadcast}; }
    void Resolve(const std::string& name, Found found) override {
        lookups.emplace_back(name, std::move(found));
    }

    // The datagrams of `command` sent since the last call, and forgets all sent.
    std::vector<Datagram> Sent(std::uint32_t command) {
        std::vector<Datagram> matching;
        for (const Datagram& d : sent)
            if (d.packet.Command() == command) matching.push_back(d);
        sent.clear();
        return matching;
    }

    std::vector<Datagram> sent;
    std::vector<std::pair<std::string, Found>> lookups;
    std::vector<std::uint32_t> addresses{kOwn};
    std::vector<ipmsg::Destination> others;
};

Packet Entry(std::uint32_t command, const std::string& host, const std::string& nickname,
             std::uint32_t options = 0, const std::string& user = "user") {
    return {1, user, host, command | options, ipmsg::EntryExtra(nickname, "")};
}

class ServiceTest : public test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
        Start();
        network_.sent.clear();
    }

    // A service afresh, started with the settings file as it stands.
    void Start() {
        service_.emplace(
            ipmsg::Identity{"root", "hosta", "Root"}, test::OwnKey(),
            PacketNumbers{[this] { return ++packetNo_; }, [this] { return ++otherNo_; }}, network_,
            folder_ / "messenger.ini", ReceivedLog(folder_ / "received.log"), std::nullopt);
        service_->Start(now_);
    }

    void Arrive(const Packet& packet, std::uint32_t from) {
        service_->Receive({packet, from, ipmsg::kPort}, now_, std::chrono::system_clock::now());
        service_->Received();
    }

    // Moves the clock to `until`, running every deadline on the way as a driver would.
    void RunUntil(Clock::time_point until) {
        while (const auto next = service_->NextDeadline()) {
            if (*next > until) break;
            now_ = std::max(now_, *next);
            service_->OnTime(now_);
        }
        now_ = until;
    }

    std::string View() {
        std::string listing;
        service_->Ask({Request::Command::kView, {}, {}, false}, now_, kWall,
                      [&](const Reply& reply) { listing = reply.text; });
        return listing;
    }

    // Asks for a send; the verdict lands in `verdicts_`.
    void Send(const std::string& name, const std::string& text) {
        service_->Ask({Request::Command::kSend, name, text, true}, now_, kWall,
                      [this](const Reply& reply) { verdicts_.push_back(reply); });
    }

    // The service's reply to `request`, which it gives at once.
    Reply Asked(const Request& request) {
        std::optional<Reply> reply;
        service_->Ask(request, now_, kWall, [&](const Reply& given) { reply = given; });
        EXPECT_TRUE(reply) << "no reply at once";
        return reply.value_or(Reply{});
    }

    Clock::time_point now_ = kStart;
    std::uint32_t packetNo_ = 1000;
    std::uint32_t otherNo_ = kOtherNumbers;
    FakeNetwork network_;
    std::optional<Service> service_;
    std::vector<Reply> verdicts_;
};

TEST_F(ServiceTest, AnnouncesItselfAndAnswersEachNewHost) {
    Start();
    const auto entries = network_.Sent(ipmsg::kBrEntry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].to, 0u);
    EXPECT_TRUE(entries[0].packet.Has(ipmsg::kCapUtf8Opt));

    Arrive(Entry(ipmsg::kBrEntry, "peer", "Peer"), kPeer);
    const auto answers = network_.Sent(ipmsg::kAnsEntry);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].to, kPeer);
    const std::string listing = View();
    EXPECT_NE(listing.find("\\\\peer "), std::string::npos) << listing;
    EXPECT_NE(listing.find(" Peer\n"), std::string::npos) << listing;

    service_->Stop();
    EXPECT_EQ(network_.Sent(ipmsg::kBrExit).size(), 1u);
}

// This computer is never listed among the others, whatever a datagram claims.
TEST_F(ServiceTest, NeverListsItsOwnAddresses) {
    for (const std::uint32_t own : {kOwn, 0x7f000001u}) {
        Arrive(Entry(ipmsg::kBrEntry, "spoofed", "x"), own);
        Arrive(Entry(ipmsg::kAnsEntry, "spoofed", "x"), own);
    }
    EXPECT_TRUE(network_.Sent(ipmsg::kAnsEntry).empty());
    EXPECT_EQ(View(), "There are no entries in the list.\n");
}

// A view of a list a minute old answers from it and asks everyone again; who stays silent
// for 4.5 s leaves it. Views meanwhile ask nothing more.
TEST_F(ServiceTest, ARefreshDropsTheSilentAfterTheAnswerTime) {
    Arrive(Entry(ipmsg::kAnsEntry, "quiet", "Q"), kPeer);
    Arrive(Entry(ipmsg::kAnsEntry, "alive", "A"), kOther);
    RunUntil(kStart + 59s);
    View();
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty());

    RunUntil(kStart + 60s);
    EXPECT_NE(View().find("quiet"), std::string::npos);
    EXPECT_EQ(network_.Sent(ipmsg::kBrEntry).size(), 1u);
    EXPECT_EQ(service_->NextDeadline(), now_ + Service::kAnswerTime);
    RunUntil(now_ + 4s);
    Arrive(Entry(ipmsg::kAnsEntry, "alive", "A"), kOther);
    View();
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty());
    RunUntil(now_ + 499ms);
    EXPECT_NE(View().find("quiet"), std::string::npos);
    RunUntil(now_ + 1ms);
    const std::string listing = View();
    EXPECT_EQ(listing.find("quiet"), std::string::npos);
    EXPECT_NE(listing.find("alive"), std::string::npos);
    EXPECT_EQ(service_->NextDeadline(), std::nullopt);
}

// A name listed at one address is not taken over by another: both are asked. The holder
// keeps its name when it answers, and loses it to the newcomer when it stays silent; when
// both answer, the name is disputed, and a message to it goes to neither.
struct Claim {
    const char* name;
    bool holderAnswers;
    bool claimerAnswers;
    std::optional<std::uint32_t> holder;  // after the answer time; nothing when disputed
};

class ServiceClaimTest : public ServiceTest, public ::testing::WithParamInterface<Claim> {};

TEST_P(ServiceClaimTest, ANameClaimedFromAnotherAddressIsCheckedWithBoth) {
    const Claim& c = GetParam();
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "B"), kPeer);
    network_.sent.clear();
    Arrive(Entry(ipmsg::kBrEntry, "HOSTB", "Claimer"), kOther);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{kPeer, kOther}));
    Send("hostb", "тайна");
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).at(0).to, kPeer);

    RunUntil(now_ + 1s);
    if (c.holderAnswers) Arrive(Entry(ipmsg::kAnsEntry, "hostb", "B"), kPeer);
    if (c.claimerAnswers) Arrive(Entry(ipmsg::kAnsEntry, "hostb", "Claimer"), kOther);
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty()) << "asked once";
    RunUntil(now_ + Service::kAnswerTime);
    verdicts_.clear();
    Send("hostb", "потом");
    auto sent = network_.Sent(ipmsg::kSendMsg);
    std::erase_if(sent, [](const Datagram& d) { return d.packet.extra != "потом"s + '\0'; });
    ipmsg::Reply view;
    service_->Ask({Request::Command::kView, {}, {}, false}, now_, kWall,
                  [&](const Reply& reply) { view = reply; });
    if (c.holder) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].to, *c.holder);
        EXPECT_NE(view.text.find(*c.holder == kPeer ? "  B\n" : "  Claimer\n"), std::string::npos);
        EXPECT_EQ(view.note, "");
    } else {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(verdicts_,
                  (std::vector<Reply>{{false, ipmsg::DisputedText("hostb", kPeer, kOther)}}));
        EXPECT_NE(view.text.find("\\\\hostb "), std::string::npos);
        EXPECT_NE(view.note.find("10.0.0.3 and 10.0.0.66"), std::string::npos) << view.note;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ServiceClaimTest,
                         ::testing::Values(Claim{"HolderOnly", true, false, kPeer},
                                           Claim{"ClaimerOnly", false, true, kOther},
                                           Claim{"Neither", false, false, kOther},
                                           Claim{"Both", true, true, {}}),
                         [](const auto& test) { return test.param.name; });

// A host whose service restarted finds its name taken by another address that announced it
// first: announcing it again, it has it back at once, and as the other answers for it too,
// the name is disputed until the other leaves. A claimer that says goodbye meanwhile
// withdraws its claim.
TEST_F(ServiceTest, AHostThatReturnsHasItsNameBackAndASquatterOnlyDisputesIt) {
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "B"), kPeer);
    Arrive(Entry(ipmsg::kBrExit, "hostb", "B"), kPeer);
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "Squatter"), kOther);
    network_.sent.clear();
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "B"), kPeer);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{kPeer, kOther}));
    Send("hostb", "сразу");
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).back().to, kPeer);

    RunUntil(now_ + 1s);
    Arrive(Entry(ipmsg::kAnsEntry, "hostb", "B"), kPeer);
    Arrive(Entry(ipmsg::kAnsEntry, "hostb", "Squatter"), kOther);
    RunUntil(now_ + Service::kAnswerTime);
    verdicts_.clear();
    Send("hostb", "кому?");
    EXPECT_EQ(verdicts_,
              (std::vector<Reply>{{false, ipmsg::DisputedText("hostb", kPeer, kOther)}}));
    Send("10.0.0.3", "по адресу");
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).back().to, kPeer);

    Arrive(Entry(ipmsg::kBrExit, "hostb", "Squatter"), kOther);
    Send("hostb", "снова по имени");
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).back().to, kPeer);

    Arrive(Entry(ipmsg::kBrEntry, "hostb", "Squatter"), kOther);
    RunUntil(now_ + 1s);
    Arrive(Entry(ipmsg::kBrExit, "hostb", "Squatter"), kOther);
    RunUntil(now_ + Service::kAnswerTime);
    Send("hostb", "и после");
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).back().to, kPeer);
}

// A claimer that takes another name while it is checked has given up the one it claimed.
TEST_F(ServiceTest, AClaimerThatTakesAnotherNameWithdrawsItsClaim) {
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "B"), kPeer);
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "Claimer"), kOther);
    Arrive(Entry(ipmsg::kBrEntry, "renamed", "Claimer"), kOther);
    RunUntil(now_ + Service::kAnswerTime);
    const std::string listing = View();
    EXPECT_NE(listing.find("\\\\hostb" + std::string(16, ' ') + "B\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("\\\\renamed "), std::string::npos) << listing;
}

// Each answer to an announcement may go to an address that nobody holds, where it waits in
// the system for seconds: announcements from one address or from many get only so many
// answers, and take nothing from the acknowledgements of hosts' messages.
TEST_F(ServiceTest, AnswersToAnnouncementsAreBudgetedForEachAddressAndForAll) {
    const ShareLimits each = Service::kEntryAnswers;
    const TotalLimits all = Service::kAllEntryAnswers;
    const auto aSecond = [](double most, Clock::duration period) {
        return most * (std::chrono::duration<double>(1s) / period);
    };
    const struct {
        const char* name;
        std::uint32_t addresses;
        int each;
        double answered;
        double aSecondLater;
    } cases[] = {
        {"one address", 1, 20, each.messages, aSecond(each.messages, each.period)},
        {"many addresses", 200, 1, all.messages, aSecond(all.messages, all.period)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        network_.sent.clear();
        const auto flood = [&] {
            for (std::uint32_t n = 0; n < c.addresses; ++n) {
                for (int i = 0; i < c.each; ++i)
                    Arrive(Entry(ipmsg::kBrEntry, "flood" + std::to_string(n), "F"), kFlood + n);
            }
            return static_cast<double>(network_.Sent(ipmsg::kAnsEntry).size());
        };
        EXPECT_EQ(flood(), c.answered);
        Arrive(ipmsg::Message(9, {"user", "peer", "P"}, "не поток", ipmsg::kSendCheckOpt), kPeer);
        const auto acks = network_.Sent(ipmsg::kRecvMsg);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].to, kPeer);
        RunUntil(now_ + 1s);
        EXPECT_EQ(flood(), c.aSecondLater);
    }
}

// A claim of a name past the claimer's budget does not ask the holder, so it cannot take the
// name from a holder that stays silent either.
TEST_F(ServiceTest, AClaimPastTheBudgetAsksNothingAndTakesNothing) {
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "B"), kPeer);
    for (std::uint32_t n = 0; n < Service::kAllEntryAnswers.messages; ++n)
        Arrive(Entry(ipmsg::kBrEntry, "flood" + std::to_string(n), "F"), kFlood + n);
    network_.sent.clear();
    Arrive(Entry(ipmsg::kBrEntry, "hostb", "Attacker"), kOther);
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty());
    RunUntil(now_ + Service::kAnswerTime);
    EXPECT_NE(View().find("  B\n"), std::string::npos);
}

// A checked message goes out four times a second apart until acknowledged, by the address
// it went to only; the verdict comes with the acknowledgement or after the last send.
TEST_F(ServiceTest, ResendsUntilTheAddressItWentToAcknowledges) {
    Arrive(Entry(ipmsg::kAnsEntry, "peer", "P", ipmsg::kCapUtf8Opt), kPeer);
    Send("peer", "раз");
    Send("10.0.0.66", "два");
    EXPECT_TRUE(verdicts_.empty());
    auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 2u);
    const Packet toPeer = sent[0].packet;
    EXPECT_TRUE(toPeer.Has(ipmsg::kUtf8Opt | ipmsg::kSendCheckOpt));

    RunUntil(now_ + 999ms);
    EXPECT_TRUE(network_.Sent(ipmsg::kSendMsg).empty());
    RunUntil(now_ + 1ms);
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).size(), 2u);
    // A forged acknowledgement from elsewhere does nothing.
    Arrive(ipmsg::Answer(7, {"x", "evil", ""}, ipmsg::kRecvMsg, toPeer.packetNo), kOther);
    EXPECT_TRUE(verdicts_.empty());
    Arrive(ipmsg::Answer(7, {"user", "peer", ""}, ipmsg::kRecvMsg, toPeer.packetNo), kPeer);
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0], (Reply{true, ipmsg::SentText("peer")}));

    RunUntil(now_ + 2s);
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).size(), 2u);
    EXPECT_EQ(verdicts_.size(), 1u);
    RunUntil(now_ + 1s);
    ASSERT_EQ(verdicts_.size(), 2u);
    EXPECT_EQ(verdicts_[1], (Reply{false, ipmsg::NotConfirmedText("10.0.0.66", kOther)}));
    EXPECT_EQ(service_->NextDeadline(), std::nullopt);
}

// A peer that announced encryption, named by its key as IP Messenger names it.
class ServiceSealingTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Arrive(Entry(ipmsg::kAnsEntry, "peer", "P", ipmsg::kCapUtf8Opt | ipmsg::kEncryptOpt,
                     peer_.user),
               kPeer);
        network_.sent.clear();
    }

    void AnswerKey(const ipmsg::RsaKeyPair& key, std::uint32_t from = kPeer) {
        Arrive(ipmsg::KeyAnswer(9, peer_, key.Public()), from);
    }

    const ipmsg::Identity peer_ = ipmsg::WithKey({"bob", "peer", "P"}, test::PeerKey());
};

TEST_F(ServiceSealingTest, TheMessageIsSealedForTheKeyTheHostGivesAndSignedByOurs) {
    Send("peer", "секрет");
    EXPECT_TRUE(network_.Sent(ipmsg::kSendMsg).empty()) << "nothing before the key";
    RunUntil(now_ + 1s);
    const auto requests = network_.Sent(ipmsg::kGetPubKey);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].to, kPeer);
    EXPECT_FALSE(requests[0].packet.Has(ipmsg::kAutoRetOpt)) << "a user waits for it";

    AnswerKey(test::OtherKey(), kOther);
    EXPECT_TRUE(network_.Sent(ipmsg::kSendMsg).empty()) << "only the host asked answers";
    AnswerKey(test::PeerKey());
    const auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 1u);
    const Packet& message = sent[0].packet;
    EXPECT_TRUE(message.Has(ipmsg::kEncryptOpt | ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt));
    EXPECT_EQ(message.extra.find("секрет"), std::string::npos);
    const ipmsg::Opened opened = ipmsg::Open(message, test::PeerKey(), &test::OwnKey().Public());
    EXPECT_EQ(opened.text, "секрет");
    EXPECT_EQ(opened.verdict, ipmsg::Verdict::kValid);
    EXPECT_EQ(ipmsg::SplitDigestName(message.user).digest,
              ipmsg::KeyDigest(test::OwnKey().Public().Modulus()));

    Arrive(ipmsg::Answer(7, peer_, ipmsg::kRecvMsg, message.packetNo), kPeer);
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0], (Reply{true, ipmsg::SentText("peer")}));

    Send("10.0.0.3", "ещё");
    ASSERT_EQ(network_.sent.size(), 1u) << "the key is kept";
    EXPECT_TRUE(network_.sent[0].packet.Has(ipmsg::kSendMsg | ipmsg::kEncryptOpt));
}

// A host that announced encryption is never sent the text in clear: without its key the
// send fails; one that offers only the old algorithms gets plain text, as iptux does.
TEST_F(ServiceSealingTest, WithoutTheKeyNothingIsSentInClear) {
    Send("peer", "секрет");
    RunUntil(now_ + 4s);
    EXPECT_EQ(network_.Sent(ipmsg::kSendMsg).size(), 0u);
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0], (Reply{false, ipmsg::NoKeyText("peer", kPeer)}));
    EXPECT_EQ(service_->NextDeadline(), std::nullopt);

    Send("peer", "старому");
    Arrive({9, peer_.user, "peer", ipmsg::kAnsPubKey, "21003:10001-00ff\0"s}, kPeer);
    const auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].packet.Has(ipmsg::kEncryptOpt));
    EXPECT_EQ(ipmsg::FirstString(sent[0].packet.extra), "старому");
}

// Our key goes to whoever asks with the algorithms we use, within a budget for each address.
TEST_F(ServiceSealingTest, KeyRequestsAreAnsweredWithinABudget) {
    const Packet request = ipmsg::KeyRequest(3, peer_, false);
    Packet old = request;
    old.extra = ipmsg::GetPubKeyExtra(ipmsg::Capa::kRsa1024 | ipmsg::Capa::kBlowfish128);
    Arrive(old, kPeer);
    EXPECT_TRUE(network_.Sent(ipmsg::kAnsPubKey).empty());
    for (int i = 0; i < 10; ++i) Arrive(request, kPeer);
    const auto answers = network_.Sent(ipmsg::kAnsPubKey);
    ASSERT_EQ(answers.size(), 5u);
    const ipmsg::PublicKey ours = ipmsg::ParseAnsPubKey(answers[0].packet.extra);
    EXPECT_EQ(ours.modulus, test::OwnKey().Public().Modulus());
    EXPECT_EQ(ours.capa, ipmsg::kOurCapa);
    RunUntil(now_ + 1s);
    Arrive(request, kPeer);
    EXPECT_EQ(network_.Sent(ipmsg::kAnsPubKey).size(), 1u);
}

// A flood from many addresses spends what all senders may store together; a host that
// confirmed a message from this computer holds its address and still stores. How many
// were refused goes to the log at the next deadline.
TEST_F(ServiceTest, AHostThatConfirmedAMessageStoresThroughAFloodFromManyAddresses) {
    const auto message = [](std::uint32_t packetNo, const std::string& text) {
        return Packet{packetNo, "user", "peer", ipmsg::kSendMsg | ipmsg::kSendCheckOpt,
                      text + '\0'};
    };
    for (std::uint32_t n = 0; n < 1000; ++n) Arrive(message(n + 1, "поток"), 0x0b000000 + n);
    const TotalLimits total;
    const std::size_t flooded = network_.Sent(ipmsg::kRecvMsg).size();
    EXPECT_EQ(flooded, static_cast<std::size_t>(total.messages * (1 - total.kept)));
    Arrive(message(1, "до"), kPeer);
    EXPECT_TRUE(network_.Sent(ipmsg::kRecvMsg).empty());

    Send("10.0.0.3", "ответ");
    const Packet sent = network_.Sent(ipmsg::kSendMsg).at(0).packet;
    Arrive(ipmsg::Answer(7, {"user", "peer", ""}, ipmsg::kRecvMsg, sent.packetNo), kPeer);
    Arrive(message(2, "после"), kPeer);
    EXPECT_EQ(network_.Sent(ipmsg::kRecvMsg).size(), 1u);

    RunUntil(now_);
    const std::vector<LogEntry> logged = ParseLog(test::ReadBytes(folder_ / "received.log"));
    ASSERT_EQ(logged.size(), flooded + 2);
    EXPECT_EQ(logged[flooded].text, "после");
    EXPECT_EQ(logged.back().address, "");
    EXPECT_NE(logged.back().text.find(": " + std::to_string(1001 - flooded) + " (с "),
              std::string::npos)
        << logged.back().text;
}

// An address that acknowledges numbers it was never sent is guessing them: past a few, not
// even the right one confirms the message, which is reported as not confirmed.
TEST_F(ServiceTest, AnAddressThatGuessesNumbersConfirmsNothing) {
    for (const std::uint32_t strays : {0u, ipmsg::kMostStrayAcks, ipmsg::kMostStrayAcks + 1}) {
        SCOPED_TRACE(strays);
        verdicts_.clear();
        Send("10.0.0.3", "угадай");
        const std::uint32_t sent = network_.Sent(ipmsg::kSendMsg).at(0).packet.packetNo;
        const ipmsg::Identity peer{"user", "peer", ""};
        for (std::uint32_t guess = sent + 1; guess <= sent + strays; ++guess)
            Arrive(ipmsg::Answer(7, peer, ipmsg::kRecvMsg, guess), kPeer);
        Arrive(ipmsg::Answer(7, peer, ipmsg::kRecvMsg, sent), kPeer);
        RunUntil(now_ + ipmsg::kSends * ipmsg::kResendInterval);
        const bool confirmed = strays <= ipmsg::kMostStrayAcks;
        EXPECT_EQ(verdicts_, (std::vector<Reply>{{confirmed, confirmed ? ipmsg::SentText("10.0.0.3")
                                                                       : ipmsg::NotConfirmedText(
                                                                             "10.0.0.3", kPeer)}}));
    }
}

// Only messages carry the numbers that rise from one to the next: what announcements and
// answers carry tells nothing of them.
TEST_F(ServiceTest, OnlyMessagesCarryTheirNumbers) {
    Start();
    Arrive(Entry(ipmsg::kBrEntry, "peer", "P"), kPeer);
    Arrive(ipmsg::Message(9, {"user", "peer", "P"}, "вопрос", ipmsg::kSendCheckOpt), kPeer);
    Send("peer", "ответ");
    Send("*", "всем");
    service_->Stop();
    std::set<std::uint32_t> commands;
    for (const Datagram& d : network_.sent) {
        commands.insert(d.packet.Command());
        EXPECT_EQ(d.packet.packetNo > kOtherNumbers, d.packet.Command() != ipmsg::kSendMsg)
            << d.packet.Command();
    }
    EXPECT_EQ(commands, (std::set<std::uint32_t>{ipmsg::kBrEntry, ipmsg::kAnsEntry, ipmsg::kRecvMsg,
                                                 ipmsg::kSendMsg, ipmsg::kBrExit}));
}

// However the host is named, a host the list knows to read UTF-8 gets it marked.
TEST_F(ServiceTest, UsesWhatTheListKnowsOfAHostWhateverItsName) {
    Arrive(Entry(ipmsg::kAnsEntry, "peer", "P", ipmsg::kCapUtf8Opt), kPeer);
    Send("10.0.0.3", "по адресу");
    Send("peer.example.org", "по имени в системе");
    ASSERT_EQ(network_.lookups.size(), 1u);
    network_.lookups[0].second(kPeer, now_);
    Send("10.0.0.66", "не знаком");
    const auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].packet.Has(ipmsg::kUtf8Opt));
    EXPECT_TRUE(sent[1].packet.Has(ipmsg::kUtf8Opt));
    EXPECT_FALSE(sent[2].packet.Has(ipmsg::kUtf8Opt));
}

TEST_F(ServiceTest, ANameNoOneKnowsIsNotFound) {
    Send("nobody", "x");
    ASSERT_EQ(network_.lookups.size(), 1u);
    EXPECT_EQ(network_.lookups[0].first, "nobody");
    network_.lookups[0].second(std::nullopt, now_);
    ASSERT_EQ(verdicts_.size(), 1u);
    EXPECT_EQ(verdicts_[0], (Reply{false, ipmsg::NotFoundText("nobody")}));
}

// A directed broadcast address is everyone of that network: the message goes out once,
// as a broadcast, and no acknowledgement is waited for.
TEST_F(ServiceTest, ABroadcastAddressIsSentToAsEveryone) {
    Send("10.0.0.255", "всем в сети");
    Send("255.255.255.255", "всем в сетях");
    Send("*", "всем");
    const auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].to, kBroadcast);
    EXPECT_EQ(sent[1].to, 0xffffffffu);
    EXPECT_EQ(sent[2].to, 0u);
    for (const Datagram& d : sent) {
        EXPECT_TRUE(d.packet.Has(ipmsg::kBroadcastOpt));
        EXPECT_FALSE(d.packet.Has(ipmsg::kSendCheckOpt));
    }
    EXPECT_EQ(verdicts_, (std::vector<Reply>{{true, ipmsg::SentToBroadcastText(kBroadcast)},
                                             {true, ipmsg::SentToBroadcastText(0xffffffff)},
                                             {true, std::string(ipmsg::kSentToAllText)}}));
    EXPECT_EQ(service_->NextDeadline(), std::nullopt);
}

// A message to this computer arrives back at its own port: it is stored and acknowledged
// there like any other, and that acknowledgement confirms the send, from whichever of this
// computer's addresses the system sent the message and its acknowledgement.
TEST_F(ServiceTest, AMessageToThisComputerIsReceivedHereAndConfirmed) {
    const struct {
        const char* name;
        std::uint32_t from;
    } cases[] = {
        {"10.0.0.2", kOwn},
        {"127.0.0.1", 0x7f000001},
        {"127.0.0.2", 0x7f000001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        verdicts_.clear();
        Send(c.name, "себе");
        const auto sent = network_.Sent(ipmsg::kSendMsg);
        ASSERT_EQ(sent.size(), 1u);
        Arrive(sent[0].packet, c.from);
        const auto acks = network_.Sent(ipmsg::kRecvMsg);
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].to, c.from);
        Arrive(acks[0].packet, acks[0].to);
        ASSERT_EQ(verdicts_.size(), 1u);
        EXPECT_TRUE(verdicts_[0].ok) << verdicts_[0].text;
    }
    EXPECT_EQ(ParseLog(test::ReadBytes(folder_ / "received.log")).size(), std::size(cases));
}

// A signed message is stored once its sender answers for its key, or, when none answers,
// once the wait is over, as one whose signature does not verify.
TEST_F(ServiceTest, ASignedMessageIsStoredOnceItsSendersKeyIsAnsweredOrTheWaitIsOver) {
    const ipmsg::PublicKey ours{ipmsg::kOurCapa, 65537, test::OwnKey().Public().Modulus()};
    const auto logged = [this] {
        const auto path = folder_ / "received.log";
        return std::filesystem::exists(path) ? ParseLog(test::ReadBytes(path))
                                             : std::vector<LogEntry>{};
    };
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "no answer");
        const std::uint32_t packetNo = answered ? 1 : 2;
        const std::uint32_t from = answered ? kPeer : kOther;
        const ipmsg::Identity peer = ipmsg::WithKey(
            {"ivanova", answered ? "buh-pc" : "other-pc", "", false}, test::PeerKey());
        Arrive(ipmsg::SealedSendMsg(packetNo, peer, "подписано", ipmsg::kSendCheckOpt, ours,
                                    test::PeerKey()),
               from);
        const std::vector<Datagram> asked = network_.Sent(ipmsg::kGetPubKey);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].to, from);
        if (answered)
            Arrive(ipmsg::KeyAnswer(7, peer, test::PeerKey().Public()), from);
        else
            RunUntil(now_ + 4s);
        const bool stored = logged().size() == packetNo;
        EXPECT_EQ(stored, answered);
        RunUntil(now_ + 2s);
        ASSERT_EQ(logged().size(), packetNo);
        EXPECT_EQ(logged().back().trust, answered ? "new-key" : "bad-signature");
        const std::vector<Datagram> acknowledged = network_.Sent(ipmsg::kRecvMsg);
        ASSERT_EQ(acknowledged.size(), 1u);
        EXPECT_EQ(acknowledged[0].to, from);
    }
}

// Only a message to this computer is confirmed from this computer.
TEST_F(ServiceTest, ThisComputerConfirmsNoMessageToAnother) {
    Send("10.0.0.3", "другому");
    const auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 1u);
    for (const std::uint32_t own : {kOwn, 0x7f000001u})
        Arrive(ipmsg::Answer(7, {"root", "hosta", ""}, ipmsg::kRecvMsg, sent[0].packet.packetNo),
               own);
    EXPECT_TRUE(verdicts_.empty());
}

// No one host has these addresses, however they were named: nothing goes out, and the
// verdict says why.
TEST_F(ServiceTest, AnAddressNoHostHasIsRefused) {
    const struct {
        const char* name;
        std::uint32_t address;
    } cases[] = {
        {"0.0.0.0", 0},
        {"0.1.2.3", 0x00010203},
        {"224.0.0.1", 0xe0000001},
        {"240.0.0.1", 0xf0000001},
        {"ads.example.org", 0},  // as a hosts file that blocks it says
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        verdicts_.clear();
        network_.lookups.clear();
        Send(c.name, "никому");
        if (!network_.lookups.empty()) network_.lookups[0].second(c.address, now_);
        EXPECT_TRUE(network_.sent.empty());
        EXPECT_EQ(verdicts_, (std::vector<Reply>{{false, ipmsg::NotAHostText(c.name, c.address)}}));
    }
    EXPECT_EQ(service_->NextDeadline(), std::nullopt);
}

constexpr std::uint32_t kFar = 0x0a0103ff;      // 10.1.3.255, a network behind a router
constexpr std::uint32_t kFarHost = 0x0a010305;  // 10.1.3.5 there
constexpr std::uint32_t kNamed = 0x0a090909;    // what build.lan is found at

// Announcements, refreshes and messages to everyone go to the extra destinations too; a
// name is looked up without holding up the others, and a host answering from another
// network is listed and reached like a local one.
TEST_F(ServiceTest, ExtraDestinationsAreAnnouncedToAndReachedLikeTheLocalNetwork) {
    test::WriteBytes(folder_ / "messenger.ini",
                     "[Destinations]\nDestination=10.1.3.0/24\nDestination=build.lan\n"
                     "Destination=gone.lan\n");
    Start();
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0, kFar}));
    ASSERT_EQ(network_.lookups.size(), 2u);
    network_.lookups[1].second(std::nullopt, now_);
    network_.lookups[0].second(kNamed, now_);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{kNamed}));

    Arrive(Entry(ipmsg::kAnsEntry, "far", "Far"), kFarHost);
    Send("far", "через маршрутизатор");
    Send("*", "всем");
    auto sent = network_.Sent(ipmsg::kSendMsg);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].to, kFarHost);
    EXPECT_EQ(To({sent.begin() + 1, sent.end()}), (std::set<std::uint32_t>{0, kFar, kNamed}));

    // A refresh, a minute on, asks them all again and looks the names up again.
    network_.lookups.clear();
    RunUntil(now_ + Service::kListAge);
    View();
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0, kFar, kNamed}));
    EXPECT_EQ(network_.lookups.size(), 2u);
    View();
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty());
    service_->Stop();
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrExit)), (std::set<std::uint32_t>{0, kFar, kNamed}));
}

// When nobody answers, a view says what was tried; `net` prints it on standard error.
TEST_F(ServiceTest, AViewThatFindsNoHostSaysWhatWasTried) {
    test::WriteBytes(
        folder_ / "messenger.ini",
        "[Destinations]\nDestination=10.1.3.0/24\nDestination=gone.lan\nDestination=?\n");
    Start();
    network_.lookups[0].second(std::nullopt, now_);
    ipmsg::Reply reply;
    service_->Ask({Request::Command::kView, {}, {}, false}, now_, kWall,
                  [&](const Reply& r) { reply = r; });
    EXPECT_EQ(reply.text, "There are no entries in the list.\n");
    for (const char* said : {"No computer answered.", "by broadcast to 255.255.255.255, 10.0.0.255",
                             "Also asked: 10.1.3.0/24, gone.lan.", "Not found by name: gone.lan.",
                             "line 4: not an address", "blocks UDP port 2425 ("})
        EXPECT_NE(reply.note.find(said), std::string::npos) << said << " in " << reply.note;

    network_.addresses.clear();
    service_->AddressesChanged(now_);
    service_->Ask({Request::Command::kView, {}, {}, false}, now_, kWall,
                  [&](const Reply& r) { reply = r; });
    EXPECT_NE(reply.note.find("no IPv4 address"), std::string::npos) << reply.note;
    Arrive(Entry(ipmsg::kAnsEntry, "peer", "P"), kPeer);
    service_->Ask({Request::Command::kView, {}, {}, false}, now_, kWall,
                  [&](const Reply& r) { reply = r; });
    EXPECT_EQ(reply.note, "");
}

TEST_F(ServiceTest, AReloadReadsTheSettingsAgainAndSaysWhatIsWrong) {
    test::WriteBytes(folder_ / "messenger.ini", "[Destinations]\nDestination=10.1.3.0/24\nx=y\n");
    ipmsg::Reply reply;
    service_->Ask({Request::Command::kReload, {}, {}, false}, now_, kWall,
                  [&](const Reply& r) { reply = r; });
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.note, "line 3: not Destination=ADDRESS, NETWORK/BITS or NAME: x=y\n");
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0, kFar}));
    // Its broadcast address, like the local ones, is then never a host's.
    EXPECT_EQ(network_.others, (std::vector<ipmsg::Destination>{{"10.1.3.0/24", kFar}}));
}

// A network that comes up after the service started: a new address announces it at once.
// Without any address the list stays, stale, and is refreshed when an address returns.
TEST_F(ServiceTest, ANewAddressAnnouncesAtOnceAndAStaleListIsRefreshed) {
    Arrive(Entry(ipmsg::kAnsEntry, "peer", "P"), kPeer);
    service_->AddressesChanged(now_);
    EXPECT_TRUE(network_.Sent(ipmsg::kBrEntry).empty()) << "nothing new";
    network_.addresses.push_back(kFarHost);
    service_->AddressesChanged(now_);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(service_->NextDeadline(), now_ + Service::kAnnounceAgain);
    RunUntil(now_ + Service::kAnnounceAgain);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(service_->NextDeadline(), std::nullopt) << "no refresh for a list that is fresh";

    network_.addresses.clear();
    service_->AddressesChanged(now_);
    EXPECT_NE(View().find("peer"), std::string::npos) << "the list is kept";
    RunUntil(now_ + 10s);
    network_.addresses = {kOwn};
    service_->AddressesChanged(now_);
    EXPECT_EQ(To(network_.Sent(ipmsg::kBrEntry)), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(service_->NextDeadline(), now_ + Service::kAnnounceAgain);
    RunUntil(now_ + Service::kAnswerTime);
    EXPECT_EQ(View(), "There are no entries in the list.\n") << "peer was silent";
}

TEST_F(ServiceTest, AStopRequestIsAnsweredAndReported) {
    std::vector<Reply> replies;
    EXPECT_TRUE(service_->Ask({Request::Command::kStop, {}, {}, false}, now_, kWall,
                              [&](const Reply& reply) { replies.push_back(reply); }));
    EXPECT_EQ(replies, (std::vector<Reply>{{true, ""}}));
}

// The user's word on the pinned keys goes to the service, which holds them: it saves each
// change at once and says what became of it, or why nothing did.
TEST_F(ServiceTest, PinnedKeysAreListedTrustedAndForgottenAsAsked) {
    const std::string first(ipmsg::kRsaBytes, '\x81');
    const std::string second(ipmsg::kRsaBytes, '\x82');
    const Identity changed{"ivanova", "buh-pc"};
    PinnedKeys keys;
    keys.Pin(changed, first, kWall - 48h);
    keys.Receive(changed, Arrival::kSignedValid, second, kWall - 1h);
    keys.Pin({"admin", "srv"}, first, kWall - 48h);
    const std::filesystem::path path = PinnedKeysPath(folder_ / "received.log");
    SavePinnedKeys(path, keys);
    Start();
    EXPECT_EQ(Asked({Request::Command::kKeys, {}, {}, false}),
              (Reply{true, KeysListing(test::OwnKey().Public().Modulus(), keys)}));

    const std::string fingerprint = FingerprintText(Fingerprint(second));
    const struct {
        Request::Command command;
        const char* identity;
        Reply reply;
    } steps[] = {
        {Request::Command::kTrust,
         "nobody@pc",
         {false, "No key is pinned for \"nobody@pc\" (net keys lists those that are)."}},
        {Request::Command::kTrust,
         "admin@srv",
         {false,
          "No other key signed for \"admin@srv\" since its key was pinned: there is "
          "nothing to trust."}},
        {Request::Command::kTrust,
         "ivanova@buh-pc",
         {true,
          "Pinned for \"ivanova@buh-pc\" from now on:\n  Key:        " + fingerprint.substr(0, 39) +
              "\n              " + fingerprint.substr(40) + '\n'}},
        {Request::Command::kTrust,
         "ivanova@buh-pc",
         {false,
          "No other key signed for \"ivanova@buh-pc\" since its key was pinned: there "
          "is nothing to trust."}},
        {Request::Command::kForget,
         "admin@srv",
         {true,
          "The key pinned for \"admin@srv\" is forgotten: the next key that signs for it "
          "will be pinned.\n"}},
        {Request::Command::kForget,
         "admin@srv",
         {false, "No key is pinned for \"admin@srv\" (net keys lists those that are)."}},
        {Request::Command::kTrust,
         "ivanova",
         {false, "A sender is named USER@HOST, as net keys lists them."}},
        {Request::Command::kForget, "a\tb@pc", {false, "USER@HOST holds a control character."}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.identity);
        EXPECT_EQ(Asked({step.command, step.identity, {}, false}), step.reply);
    }
    const std::map<Identity, PinnedKey> left{
        {changed,
         {second, std::chrono::floor<std::chrono::seconds>(kWall),
          std::chrono::floor<std::chrono::seconds>(kWall - 1h), std::nullopt}}};
    EXPECT_EQ(LoadPinnedKeys(path).keys.All(), left);
    EXPECT_EQ(service_->Boxes().Pinned().All(), left);
}

TEST_F(ServiceTest, APinThatCannotBeSavedIsReportedToNet) {
    PinnedKeys keys;
    keys.Pin({"admin", "srv"}, std::string(ipmsg::kRsaBytes, '\x81'), kWall);
    const std::filesystem::path path = PinnedKeysPath(folder_ / "received.log");
    SavePinnedKeys(path, keys);
    Start();
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    const Reply reply = Asked({Request::Command::kForget, "admin@srv", {}, false});
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find(ipmsg::PathUtf8(path)), std::string::npos) << reply.text;
}

}  // namespace
}  // namespace zv::messenger
