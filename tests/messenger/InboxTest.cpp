#include "tools/messenger/Inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/core/TestFolder.h"
#include "tests/messenger/TestKeys.h"
#include "tools/ipmsg/Envelope.h"
#include "tools/ipmsg/Received.h"
#include "tools/ipmsg/Sending.h"

// What becomes of received messages: the log, the acknowledgements and the boxes, on a
// screen that only records what it is asked to show.
namespace zv::messenger {
namespace {

using namespace std::chrono_literals;
using ipmsg::Packet;

constexpr std::uint32_t kAlpha = 0x0a000005;  // 10.0.0.5
constexpr std::uint32_t kBeta = 0x0a000006;   // 10.0.0.6
// 2026-05-01 09:15:02 UTC; the tests run with TZ=UTC0.
const auto kArrival = std::chrono::system_clock::time_point(std::chrono::seconds(1777626902));
const Clock::time_point kNow = Clock::time_point(1h);

struct Sent {
    std::uint32_t address;
    std::uint32_t command;
    std::uint32_t about;
    bool operator==(const Sent&) const = default;
};

class FakeScreen : public Screen {
public:
    struct Shown {
        int place;
        BoxText box;
    };

    void Show(std::uint64_t id, int place, const BoxText& box) override {
        ASSERT_FALSE(open.contains(id));
        open[id] = {place, box};
    }
    void Withdraw(std::uint64_t id) override {
        ASSERT_TRUE(open.contains(id));
        withdrawnPlace = open[id].place;
        open.erase(id);
        ++withdrawn;
    }

    void ShowList(const std::string& note) override { listNote = note; }
    void List(std::uint64_t id, const ListRow& row) override {
        ASSERT_TRUE(listNote.has_value());
        rows.emplace_back(id, row);
    }
    void Unlist(std::uint64_t id) override {
        const auto row =
            std::find_if(rows.begin(), rows.end(), [id](const auto& r) { return r.first == id; });
        ASSERT_NE(row, rows.end());
        rows.erase(row);
    }
    void CloseList() override {
        ASSERT_TRUE(listNote.has_value());
        listNote.reset();
        rows.clear();
    }

    std::multiset<std::string> Texts() const {
        std::multiset<std::string> texts;
        for (const auto& [id, shown] : open) texts.insert(shown.box.text);
        return texts;
    }

    std::vector<std::string> Beginnings() const {
        std::vector<std::string> beginnings;
        for (const auto& [id, row] : rows) beginnings.push_back(row.beginning);
        return beginnings;
    }

    std::map<std::uint64_t, Shown> open;
    int withdrawn = 0;
    int withdrawnPlace = -1;
    std::optional<std::string> listNote;  // while the list is shown
    std::vector<std::pair<std::uint64_t, ListRow>> rows;
};

Packet Message(std::uint32_t packetNo, std::uint32_t options, const std::string& text,
               const std::string& host = "buh-pc", const std::string& user = "ivanova") {
    return {packetNo, user, host, ipmsg::kSendMsg | options, text + '\0'};
}

// The text of a box of `sender` (UTF-8), as it stands under its header and the line on
// the trust in it.
std::string Shown(const std::string& text, const std::string& sender = "buh-pc",
                  const std::string& trust = "Не зашифровано.") {
    return BoxHeader(sender, "root", "01.05.2026 09:15:02") + '\n' + trust + "\n\n" + text;
}

// A third key, for a peer that signs with another key than the one pinned.
const ipmsg::RsaKeyPair& OtherKey() {
    static const ipmsg::RsaKeyPair key = ipmsg::RsaKeyPair::Generate();
    return key;
}

// ivanova at buh-pc holding `key`: her user name carries its digest.
ipmsg::Identity Signer(const ipmsg::RsaKeyPair& key = test::PeerKey()) {
    return ipmsg::WithKey({"ivanova", "buh-pc", "", false}, key);
}

// Algorithms a peer offers: all of ours, or all but signing.
constexpr ipmsg::Capa kSigning = ipmsg::kOurCapa;
constexpr ipmsg::Capa kNotSigning = ipmsg::Capa::kRsa2048 | ipmsg::Capa::kAes256 |
                                    ipmsg::Capa::kPacketNoIv | ipmsg::Capa::kEncodeBase64;

// A message as a peer sends it to us: sealed for our key, signed by `signer` when `ours`
// says that we sign (Choose), and always with its signer's name.
Packet Sealed(std::uint32_t packetNo, const std::string& text,
              const ipmsg::RsaKeyPair& signer = test::PeerKey(), ipmsg::Capa ours = kSigning,
              const ipmsg::RsaPublicKey& recipient = test::OwnKey().Public()) {
    return ipmsg::SealedSendMsg(packetNo, Signer(signer), text,
                                ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt,
                                {ours, 65537, recipient.Modulus()}, signer);
}

// `message` with one bit of its signature flipped.
Packet Forged(Packet message) {
    ipmsg::SealedMessage sealed = ipmsg::ParseSealed(message.extra);
    sealed.signature[100] ^= 1;
    message.extra = ipmsg::SealedExtra(sealed);
    return message;
}

// `message`, encrypted, its extension replaced by one sealed for another key: opening it
// fails, and notes that on stderr, so a message opened where it should not be shows.
Packet Undecryptable(Packet message) {
    message.extra =
        Sealed(message.packetNo, "x", test::PeerKey(), kSigning, test::PeerKey().Public()).extra;
    message.commandNo |= ipmsg::kEncryptOpt;
    return message;
}

class InboxTest : public test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
#ifndef _WIN32
        // Windows reads its time zone once, at start: ctest starts it in UTC.
        setenv("TZ", "UTC0", 1);
        tzset();
#endif
        path_ = folder_ / "zavorora" / "received.log";
    }

    void Start(bool display, ShareLimits shares = {}, BoxLimits boxes = {},
               TotalLimits total = {}) {
        std::optional<Display> shown;
        if (display) shown = Display{&screen_, RegionalFormats{}};
        inbox_.emplace(
            ReceivedLog(path_), "root", shown, hosts_,
            [this](std::uint32_t address, std::uint32_t command, std::uint32_t about) {
                sent_.push_back({address, command, about});
            },
            Keys{test::OwnKey(), &peerKeys_,
                 [this](std::uint32_t address, Clock::time_point) {
                     keyRequests_.push_back(address);
                 }},
            shares, boxes, total);
    }

    // Takes the messages as one batch, as they arrive together, from `from` port 2425;
    // then opens every box that may open, one a pass as the event loop would.
    void Receive(const std::vector<Packet>& messages, std::uint32_t from = kAlpha,
                 Clock::time_point now = kNow, std::uint16_t port = ipmsg::kPort) {
        for (const Packet& message : messages) inbox_->Take({message, from, port}, kArrival, now);
        // Each pass of the event loop stores what it can, the sealed messages so many at once.
        for (std::size_t stored = 0; stored < messages.size() || stored == 0;
             stored += Inbox::kOpenedAtOnce)
            inbox_->Store();
        Settle();
    }

    void Settle() {
        while (inbox_->OpenNext()) {
        }
    }

    void Close(std::uint64_t id) {
        screen_.open.erase(id);
        inbox_->Closed(id);
        Settle();
    }

    void CloseAll() {
        while (!screen_.open.empty()) Close(screen_.open.begin()->first);
    }

    void OpenListed(std::size_t index) {
        ASSERT_LT(index, screen_.rows.size());
        inbox_->OpenListed(screen_.rows[index].first);
        Settle();
    }

    void CloseList() {
        ASSERT_TRUE(screen_.listNote.has_value());
        screen_.listNote.reset();
        screen_.rows.clear();
        inbox_->ListClosed();
        Settle();
    }

    std::vector<LogEntry> Logged() const {
        return std::filesystem::exists(path_) ? ParseLog(test::ReadBytes(path_))
                                              : std::vector<LogEntry>{};
    }

    // The peer at `from` gave the key `key` when asked.
    void GiveKey(const ipmsg::RsaKeyPair& key, std::uint32_t from = kAlpha) {
        ASSERT_TRUE(peerKeys_.Ask(from, kNow));
        ASSERT_EQ(peerKeys_.Take(ipmsg::KeyAnswer(1, Signer(key), key.Public()), from, kNow),
                  ipmsg::Offered::kKey);
    }

    std::vector<Sent> Acknowledged(std::uint32_t address,
                                   std::initializer_list<std::uint32_t> numbers) {
        std::vector<Sent> sent;
        for (std::uint32_t number : numbers) sent.push_back({address, ipmsg::kRecvMsg, number});
        return sent;
    }

    std::filesystem::path path_;
    ipmsg::HostList hosts_;
    FakeScreen screen_;
    std::optional<Inbox> inbox_;
    std::vector<Sent> sent_;
    ipmsg::PeerKeys peerKeys_;
    std::vector<std::uint32_t> keyRequests_;  // addresses asked for their keys
};

TEST_F(InboxTest, StoresEachMessageThenAcknowledgesWhatAsksAndShowsIt) {
    const struct {
        const char* name;
        std::uint32_t options;
        std::string text;
        bool acknowledged;
        std::string logged;  // UTF-8, as the box shows it
    } cases[] = {
        {"checked", ipmsg::kSendCheckOpt, "Добрый день!\nОтчёт готов.", true,
         "Добрый день!\nОтчёт готов."},
        {"unchecked", 0, "без ответа", false, "без ответа"},
        {"checked UTF-8 marked as such", ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt, "ёЁ №1", true,
         "ёЁ №1"},
        {"code page 1251", ipmsg::kSendCheckOpt, "\xcf\xf0\xe8\xe2\xe5\xf2", true, "Привет"},
        {"broadcast, though checked", ipmsg::kSendCheckOpt | ipmsg::kBroadcastOpt, "всем", false,
         "всем"},
        {"automatic answer, though checked", ipmsg::kSendCheckOpt | ipmsg::kAutoRetOpt,
         "нет на месте", false, "нет на месте"},
        {"markup", ipmsg::kSendCheckOpt, "<b>жирный</b> <a href='x'>ссылка</a>", true,
         "<b>жирный</b> <a href='x'>ссылка</a>"},
        {"attachments", ipmsg::kSendCheckOpt | ipmsg::kFileAttachOpt, "файлы", true,
         "файлы\n" + std::string(ipmsg::kAttachmentNote)},
    };
    Start(true);
    std::uint32_t packetNo = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        Receive({Message(++packetNo, c.options, c.text)});

        const LogEntry entry{
            "2026-05-01T09:15:02+00:00", "buh-pc", "", "ivanova", "10.0.0.5", c.logged, "plain"};
        ASSERT_FALSE(Logged().empty());
        EXPECT_EQ(Logged().back(), entry);
        EXPECT_EQ(sent_, c.acknowledged ? Acknowledged(kAlpha, {packetNo}) : std::vector<Sent>{});
        ASSERT_EQ(screen_.open.size(), 1u);
        EXPECT_EQ(screen_.open.begin()->second.box,
                  (BoxText{false, Shown(c.logged), "ivanova\n10.0.0.5"}));
        CloseAll();
    }
    EXPECT_EQ(Logged().size(), std::size(cases));
}

// The nickname is the one the sender announced, from the address the message came from.
TEST_F(InboxTest, TheDetailsNameNicknameUserAndAddress) {
    hosts_.Update({1, "ivanova", "buh-pc", ipmsg::kBrEntry, ipmsg::EntryExtra("Бухгалтерия", "")},
                  kBeta, kNow);
    Start(true);
    const struct {
        std::uint32_t from;
        std::string details;
        std::string nickname;
    } cases[] = {
        {kBeta, "Бухгалтерия\nivanova\n10.0.0.6", "Бухгалтерия"},
        {kAlpha, "ivanova\n10.0.0.5", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname);
        Receive({Message(7, ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt, "текст")}, c.from);
        ASSERT_EQ(screen_.open.size(), 1u);
        EXPECT_EQ(screen_.open.begin()->second.box.details, c.details);
        EXPECT_EQ(Logged().back().nickname, c.nickname);
        CloseAll();
    }
}

// Names from the network can hold characters that would forge the header's line: a new
// paragraph with a header of its own, and a right-to-left override reversing the real
// one. In the box they are gone and each field stands apart; the log keeps what came.
TEST_F(InboxTest, ANameCannotForgeTheHeader) {
    Start(true);
    const std::string forged =
        "hosta\u2029Сообщение от hostb для root от 13.12.2026 09.00.00\u2029\u202Eabc";
    const std::string user = "ivan\u2028\u202B\u2066ova\u200F";
    Receive({Message(9, ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt, "текст", forged, user)});
    ASSERT_EQ(screen_.open.size(), 1u);
    const BoxText& box = screen_.open.begin()->second.box;
    EXPECT_EQ(box.text,
              "Сообщение от \u2068hostaСообщение от hostb для root от 13.12.2026 "
              "09.00.00abc\u2069 для \u2068root\u2069 от \u206801.05.2026 "
              "09:15:02\u2069\nНе зашифровано.\n\nтекст");
    EXPECT_EQ(box.details, "ivanova\n10.0.0.5");
    EXPECT_EQ(Logged().back().host, forged);
    EXPECT_EQ(Logged().back().user, user);
}

TEST_F(InboxTest, ASealedMessageIsReportedReadWhenItsBoxCloses) {
    Start(true);
    Receive({Message(42, ipmsg::kSendCheckOpt | ipmsg::kSecretOpt, "секрет")});
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {42}));
    ASSERT_EQ(screen_.open.size(), 1u);
    CloseAll();
    EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kReadMsg, 42}));
    EXPECT_EQ(sent_.size(), 2u);

    // An open message says nothing when it is closed.
    Receive({Message(43, ipmsg::kSendCheckOpt, "открыто")});
    CloseAll();
    EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(InboxTest, ARepeatIsAcknowledgedAgainButNeitherLoggedNorShownAgain) {
    Start(true);
    const Packet message = Message(5, ipmsg::kSendCheckOpt, "дважды");
    // Twice in one batch, as a broadcast arrives by two addresses; then again later.
    Receive({message, message});
    Receive({message}, kAlpha, kNow + 9min);
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {5, 5, 5}));
    EXPECT_EQ(Logged().size(), 1u);
    EXPECT_EQ(screen_.open.size(), 1u);

    // The same number from another host, or ten minutes after, is another message.
    Receive({message}, kBeta);
    Receive({message}, kAlpha, kNow + 10min);
    EXPECT_EQ(Logged().size(), 3u);
    EXPECT_EQ(screen_.open.size(), 3u);
    EXPECT_EQ(sent_.size(), 5u);
}

// Each acknowledgement of a repeat may go to an address that nobody holds: an address gets
// only so many, in a batch or later, however often its message comes again.
TEST_F(InboxTest, RepeatsAreAcknowledgedWithinABudgetForEachAddress) {
    Start(false);
    const ShareLimits limits = Inbox::kRepeatAnswers;
    const auto each = static_cast<std::size_t>(limits.messages);
    const auto perSecond = static_cast<std::size_t>(
        limits.messages * (std::chrono::duration<double>(1s) / limits.period));
    const Packet message = Message(5, ipmsg::kSendCheckOpt, "снова и снова");
    const std::vector<Packet> repeats(30, message);
    Receive(repeats);
    EXPECT_EQ(sent_.size(), 1 + each) << "the first, then the repeats in its batch";
    Receive(repeats);
    EXPECT_EQ(sent_.size(), 1 + each);
    Receive(repeats, kAlpha, kNow + 1s);
    EXPECT_EQ(sent_.size(), 1 + each + perSecond);
    Receive(repeats, kBeta, kNow + 1s);
    EXPECT_EQ(sent_.size(), 2 + 2 * each + perSecond) << "another address has its own";
    EXPECT_EQ(Logged().size(), 2u);
}

// Packet numbers come from clocks: two users of one computer sending in the same second
// send the same number from the same address. Each message is stored and shown, in one
// batch or in two.
TEST_F(InboxTest, TheSameNumberFromAnotherSenderAtTheSameAddressIsAnotherMessage) {
    const struct {
        const char* name;
        Packet other;
        std::uint16_t port;
    } cases[] = {
        {"another user", Message(77, ipmsg::kSendCheckOpt, "от второго", "buh-pc", "petrov"),
         ipmsg::kPort},
        {"another host name", Message(77, ipmsg::kSendCheckOpt, "от второго", "buh-pc2"),
         ipmsg::kPort},
        {"another port", Message(77, ipmsg::kSendCheckOpt, "от второго"), 40000},
    };
    for (const bool together : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (together ? " in one batch" : " in two"));
            std::filesystem::remove(path_);
            sent_.clear();
            screen_.open.clear();
            Start(true);
            const Packet first = Message(77, ipmsg::kSendCheckOpt, "от первого");
            if (together) {
                inbox_->Take({first, kAlpha, ipmsg::kPort}, kArrival, kNow);
                inbox_->Take({c.other, kAlpha, c.port}, kArrival, kNow);
                inbox_->Store();
                Settle();
            } else {
                Receive({first});
                Receive({c.other}, kAlpha, kNow + 1s, c.port);
            }
            ASSERT_EQ(Logged().size(), 2u);
            EXPECT_EQ(Logged()[0].text, "от первого");
            EXPECT_EQ(Logged()[1].text, "от второго");
            EXPECT_EQ(sent_, Acknowledged(kAlpha, {77, 77}));
            EXPECT_EQ(screen_.open.size(), 2u);
        }
    }
}

TEST_F(InboxTest, AMessageThatCannotBeStoredIsNeitherAcknowledgedNorShownUnlessNeverAcknowledged) {
    // A folder where the log should be: every write fails.
    std::filesystem::create_directories(path_);
    Start(true);
    Receive({Message(1, ipmsg::kSendCheckOpt, "проверено"),
             Message(2, ipmsg::kBroadcastOpt, "всем"), Message(3, 0, "без проверки")});
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("всем"), Shown("без проверки")}));

    // Sent again once the log can be written: stored, acknowledged and shown once.
    std::filesystem::remove(path_);
    Receive(
        {Message(1, ipmsg::kSendCheckOpt, "проверено"), Message(2, ipmsg::kBroadcastOpt, "всем")});
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1}));
    EXPECT_EQ(Logged().size(), 1u);
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("всем"), Shown("без проверки"),
                                                           Shown("проверено")}));
}

// A flood from one host, in batches or in one: the sender's share of the log is stored,
// acknowledged and shown (a few boxes, a few more waiting, the rest in the list), the rest
// is refused before it is stored; the share refills with time, and another host is not
// held up.
TEST_F(InboxTest, AFloodStoresOnlyItsShareAndKeepsNoOtherHostWaiting) {
    const ShareLimits shares;
    const BoxLimits limits;
    for (const std::size_t batch : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(batch);
        std::filesystem::remove(path_);
        sent_.clear();
        screen_ = {};
        Start(true);
        std::vector<Packet> flood;
        for (std::uint32_t n = 1; n <= 1000; ++n) {
            flood.push_back(Message(n, ipmsg::kSendCheckOpt, "поток " + std::to_string(n)));
            if (flood.size() == batch) {
                Receive(flood);
                flood.clear();
            }
        }
        const auto share = static_cast<std::size_t>(shares.messages);
        ASSERT_EQ(Logged().size(), share);
        ASSERT_EQ(sent_.size(), share);
        for (std::size_t i = 0; i < share; ++i) EXPECT_EQ(sent_[i].about, i + 1);
        EXPECT_EQ(screen_.open.size(), limits.openPerSender);

        // Closing the boxes shows those waiting in order; the list holds the rest, in
        // order. A batch waits whole before any of it opens, so it finds less room.
        std::vector<std::string> seen;
        while (!screen_.open.empty()) {
            seen.push_back(screen_.open.begin()->second.box.text);
            Close(screen_.open.begin()->first);
        }
        const std::size_t boxes =
            batch == 1 ? limits.openPerSender + limits.waitingPerSender : limits.waitingPerSender;
        ASSERT_EQ(seen.size(), boxes);
        for (std::size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], Shown("поток " + std::to_string(i + 1)));
        ASSERT_EQ(screen_.rows.size(), share - boxes);
        for (std::size_t i = 0; i < screen_.rows.size(); ++i) {
            EXPECT_EQ(screen_.rows[i].second, (ListRow{"buh-pc", "01.05.2026 09:15:02",
                                                       "поток " + std::to_string(boxes + i + 1)}));
        }
        ASSERT_TRUE(screen_.listNote.has_value());
        EXPECT_TRUE(screen_.listNote->ends_with("журнале:\n" + path_.string()));
        EXPECT_EQ(screen_.listNote->find("не уместившихся"), std::string::npos);

        // Another host at once; the flooding host once its share has refilled a little.
        Receive({Message(1, ipmsg::kSendCheckOpt, "другой", "other-pc")}, kBeta);
        EXPECT_EQ(sent_.back(), (Sent{kBeta, ipmsg::kRecvMsg, 1}));
        EXPECT_TRUE(screen_.Texts().contains(Shown("другой", "other-pc")));
        Receive({Message(2000, ipmsg::kSendCheckOpt, "позже")}, kAlpha, kNow + 2s);
        EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kRecvMsg, 2000}));
        EXPECT_EQ(screen_.rows.back().second.beginning, "позже");
    }
}

// Several addresses flooding at once fill every box there is; a host that is not flooding
// is still stored, acknowledged and shown at once, in the place of a flooding host's box.
TEST_F(InboxTest, AFloodFromSeveralAddressesGivesWayToAHostThatIsNotFlooding) {
    const BoxLimits limits;
    Start(true);
    for (std::uint32_t round = 0; round < 30; ++round)
        for (std::uint32_t flooder = 0; flooder < 8; ++flooder)
            Receive({Message(round + 1, ipmsg::kSendCheckOpt, "поток", "spoofed")},
                    0x0a000100 + flooder);
    EXPECT_EQ(screen_.open.size(), limits.open);

    Receive({Message(1, ipmsg::kSendCheckOpt, "по делу", "other-pc")}, kBeta);
    EXPECT_EQ(sent_.back(), (Sent{kBeta, ipmsg::kRecvMsg, 1}));
    EXPECT_EQ(Logged().back().text, "по делу");
    EXPECT_EQ(screen_.withdrawn, 1);
    EXPECT_EQ(screen_.open.size(), limits.open);
    const auto shown = std::find_if(screen_.open.begin(), screen_.open.end(), [](const auto& box) {
        return box.second.box.text == Shown("по делу", "other-pc");
    });
    ASSERT_NE(shown, screen_.open.end());
    EXPECT_EQ(shown->second.place, screen_.withdrawnPlace);

    // The floods keep to the boxes they have: none of them takes another's place.
    Receive({Message(31, ipmsg::kSendCheckOpt, "поток", "spoofed")}, 0x0a000100);
    EXPECT_EQ(screen_.withdrawn, 1);
    std::set<int> places;
    for (const auto& [id, box] : screen_.open) places.insert(box.place);
    EXPECT_EQ(places.size(), limits.open);
}

// A share counts what the log stores: a control character takes three bytes there, a
// letter of code page 1251 two; so does a sealed one, though it is charged before it is
// opened.
TEST_F(InboxTest, ASharePaysForTheEntryAsTheLogHoldsIt) {
    const ShareLimits shares{1000, 10000};
    const struct {
        const char* name;
        std::string text;
        bool sealed;
    } cases[] = {
        {"plain letters", std::string(1000, 'a'), false},
        {"control characters", std::string(1000, '\x01'), false},
        {"code page 1251", std::string(1000, '\xe6'), false},
        {"sealed control characters", std::string(1000, '\x01'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path_);
        Start(false, shares);
        std::vector<Packet> messages;
        for (std::uint32_t n = 1; n <= 20; ++n)
            messages.push_back(c.sealed ? Sealed(n, c.text, test::PeerKey(), kNotSigning)
                                        : Message(n, ipmsg::kSendCheckOpt, c.text));
        Receive(messages);
        const std::vector<LogEntry> logged = Logged();
        ASSERT_FALSE(logged.empty());
        const std::size_t entry = EntryText(logged[0]).size();
        EXPECT_EQ(std::filesystem::file_size(path_), logged.size() * entry);
        // A burst of sealed ones is admitted at the most each could cost, as none is opened
        // yet: fewer fit, never more.
        if (c.sealed)
            EXPECT_LE(logged.size(), static_cast<std::size_t>(shares.bytes) / entry);
        else
            EXPECT_EQ(logged.size(), static_cast<std::size_t>(shares.bytes) / entry);
    }
}

// Many addresses, each within its share, spend the total, and their messages are refused
// with the rest: but not a host known to hold its address, which has a part of the total
// kept for it. How many were refused goes to the log at once, then at most once a period.
// The others store again as the total refills.
TEST_F(InboxTest, AFloodFromManyAddressesSpendsOnlyTheTotalAndTheLogSaysWhatWasRefused) {
    const TotalLimits total{100, 1 << 20, 1min, 0.25, 4};
    Start(false, {}, {}, total);
    const auto flood = [this](std::uint32_t first, std::uint32_t count, Clock::time_point now) {
        for (std::uint32_t n = 0; n < count; ++n)
            Receive({Message(n + 1, ipmsg::kSendCheckOpt, "поток", "spoofed")},
                    0x0b000000 + first + n, now);
    };
    flood(0, 300, kNow);
    EXPECT_EQ(Logged().size(), 75u);
    EXPECT_EQ(sent_.size(), 75u);
    EXPECT_EQ(inbox_->NextDeadline(), kNow);

    Receive({Message(1, ipmsg::kSendCheckOpt, "не известен", "other-pc")}, kBeta);
    inbox_->Known(kAlpha);
    Receive({Message(1, ipmsg::kSendCheckOpt, "известен")});
    EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kRecvMsg, 1}));
    EXPECT_EQ(sent_.size(), 76u);

    const auto note = [this](std::size_t refused) {
        const LogEntry logged = Logged().back();
        EXPECT_EQ(logged.host + logged.nickname + logged.user + logged.address, "");
        EXPECT_NE(logged.text.find("слишком часто: " + std::to_string(refused) + " (с "),
                  std::string::npos)
            << logged.text;
    };
    inbox_->OnTime(kNow);
    note(226);
    EXPECT_EQ(inbox_->NextDeadline(), std::nullopt);

    // A sixth of the total refilled: the flood stores up to the kept part, and is told of
    // a period after the first note.
    flood(1000, 100, kNow + 10s);
    EXPECT_EQ(sent_.size(), 76u + 15u);
    EXPECT_EQ(inbox_->NextDeadline(), kNow + 1min);
    inbox_->OnTime(kNow + 59s);
    EXPECT_EQ(Logged().back().text, "поток");
    inbox_->OnTime(kNow + 1min);
    note(85);

    Receive({Message(2, ipmsg::kSendCheckOpt, "снова", "other-pc")}, kBeta, kNow + 1min);
    EXPECT_EQ(sent_.back(), (Sent{kBeta, ipmsg::kRecvMsg, 2}));
}

// The figure the README gives: a flood of control characters from many addresses, at
// the largest rate the budgets allow, pushes a message out of a full log and the logs kept
// before it only after more than an hour.
TEST_F(InboxTest, AFloodAtTheLargestRateKeepsAnEarlierMessageForMoreThanAnHour) {
    const LogEntry filler{"2026-05-01T09:00:00+00:00", "old", "", "user", "10.0.0.9",
                          std::string(1000, 'x')};
    std::string full;
    while (full.size() + 2 * EntryText(filler).size() < ReceivedLog::kLimit)
        full += EntryText(filler);
    std::filesystem::create_directories(path_.parent_path());
    test::WriteBytes(path_, full);
    Start(false);
    Receive({Message(1, ipmsg::kSendCheckOpt, "до потока")}, kBeta);
    ASSERT_EQ(Logged().back().text, "до потока");

    const std::string controls(1400, '\x01');
    std::uint32_t packetNo = 0;
    const auto flood = [&](Clock::time_point from, Clock::time_point until) {
        for (Clock::time_point now = from; now < until; now += 30s) {
            for (int i = 0; i < 60; ++i, ++packetNo) {
                inbox_->Take({Message(packetNo, ipmsg::kSendCheckOpt, controls, "spoofed"),
                              0x0b000000 + packetNo % 126, ipmsg::kPort},
                             kArrival, now);
            }
            inbox_->Store();
        }
    };
    const auto kept = [this] {
        for (std::size_t n = 0; n <= ReceivedLog::kKept; ++n) {
            const auto file = n == 0 ? path_ : PreviousLogPath(path_, n);
            if (!std::filesystem::exists(file)) continue;
            for (const LogEntry& entry : ParseLog(test::ReadBytes(file)))
                if (entry.text == "до потока") return true;
        }
        return false;
    };
    flood(kNow, kNow + 60min);
    EXPECT_TRUE(kept());
    flood(kNow + 60min, kNow + 70min);
    EXPECT_FALSE(kept()) << "still kept after 70 minutes of the flood";
}

// Every message goes to the list here: no box may open, none may wait.
constexpr BoxLimits kListOnly{0, 0, 0, 0, 3, 1 << 20};

// A row says who sent the message, when, and how it begins, on one line that nothing in the
// message can break or reorder.
TEST_F(InboxTest, AListedMessageShowsItsSenderTimeAndBeginning) {
    const std::string hundred = std::string(90, 'x') + "ёёёёёёёёёё";
    const struct {
        const char* name;
        std::string host;
        std::string text;
        ListRow row;
    } cases[] = {
        {"one line", "buh-pc", "Отчёт готов.", {"buh-pc", "01.05.2026 09:15:02", "Отчёт готов."}},
        {"more lines", "buh-pc", "Отчёт\nготов", {"buh-pc", "01.05.2026 09:15:02", "Отчёт…"}},
        {"a hundred characters", "buh-pc", hundred, {"buh-pc", "01.05.2026 09:15:02", hundred}},
        {"more than a hundred",
         "buh-pc",
         hundred + "ж",
         {"buh-pc", "01.05.2026 09:15:02", hundred + "…"}},
        {"tabs, separators and bidirectional controls",
         "buh-pc",
         "a\tb\u2028c\u2029d\u202Ee\u2066f",
         {"buh-pc", "01.05.2026 09:15:02", "a bcdef"}},
        {"a forged name",
         "hosta\u2029Сообщение\u202E",
         "текст",
         {"hostaСообщение", "01.05.2026 09:15:02", "текст"}},
        {"markup stays as it is",
         "buh-pc",
         "<b>жирный</b>",
         {"buh-pc", "01.05.2026 09:15:02", "<b>жирный</b>"}},
    };
    Start(true, {}, kListOnly);
    std::uint32_t packetNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receive({Message(++packetNo, ipmsg::kUtf8Opt, c.text, c.host)});
        EXPECT_TRUE(screen_.open.empty());
        ASSERT_EQ(screen_.rows.size(), 1u);
        EXPECT_EQ(screen_.rows.front().second, c.row);
        EXPECT_EQ(Logged().back().text, c.text);
        CloseList();
    }
}

// The user opens listed messages one by one, each in a box of its own whatever else is open;
// the list closes once nothing is left in it. A sealed one is reported read when its box
// closes, and only then.
TEST_F(InboxTest, AMessageOpensFromTheListOnDemand) {
    Start(true, {}, kListOnly);
    Receive({Message(1, ipmsg::kSendCheckOpt | ipmsg::kSecretOpt, "первое\nвторая строка"),
             Message(2, ipmsg::kSendCheckOpt, "второе")});
    EXPECT_EQ(screen_.Beginnings(), (std::vector<std::string>{"первое…", "второе"}));
    EXPECT_TRUE(screen_.open.empty());
    const std::uint64_t first = screen_.rows[0].first;

    OpenListed(0);
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("первое\nвторая строка")}));
    EXPECT_EQ(screen_.Beginnings(), (std::vector<std::string>{"второе"}));
    EXPECT_EQ(screen_.open.begin()->second.box.details, "ivanova\n10.0.0.5");
    // A row that is gone opens nothing.
    inbox_->OpenListed(first);
    EXPECT_EQ(screen_.open.size(), 1u);

    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1, 2}));
    CloseAll();
    EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kReadMsg, 1}));
    OpenListed(0);
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("второе")}));
    EXPECT_FALSE(screen_.listNote.has_value());
    CloseAll();
    EXPECT_EQ(sent_.size(), 3u);
}

// A box the user opened from the list is outside the limits: closing it lets no other box
// of its sender open, and it is never the one closed to make way.
TEST_F(InboxTest, ABoxOpenedFromTheListIsNeitherCountedNorClosedToMakeWay) {
    Start(true, {}, {2, 2, 1, 10, 10, 1 << 20});
    for (std::uint32_t n = 1; n <= 5; ++n) Receive({Message(n, 0, "A" + std::to_string(n))});
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("A1"), Shown("A2")}));
    EXPECT_EQ(screen_.Beginnings(), (std::vector<std::string>{"A4", "A5"}));
    OpenListed(0);
    const auto asked = std::find_if(screen_.open.begin(), screen_.open.end(), [](const auto& box) {
        return box.second.box.text == Shown("A4");
    });
    ASSERT_NE(asked, screen_.open.end());
    const std::uint64_t askedId = asked->first;

    // The sender still has a message listed: it floods, and gives a newcomer its newest box
    // of those that opened by themselves.
    Receive({Message(1, 0, "B1", "other-pc")}, kBeta);
    EXPECT_EQ(screen_.Texts(),
              (std::multiset<std::string>{Shown("A1"), Shown("A4"), Shown("B1", "other-pc")}));
    EXPECT_EQ(screen_.Beginnings(), (std::vector<std::string>{"A5", "A2"}));

    Close(askedId);
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("A1"), Shown("B1", "other-pc")}));
    Close(screen_.open.begin()->first);
    EXPECT_EQ(screen_.Texts(), (std::multiset<std::string>{Shown("A3"), Shown("B1", "other-pc")}));
}

// The list has room for so many rows; what finds none is counted in its note, with where
// it is to be found. Closing the list forgets its rows and its count: the next message
// starts a list afresh.
TEST_F(InboxTest, TheListIsBoundedAndCountsWhatFindsNoRoom) {
    Start(true, {}, kListOnly);
    for (std::uint32_t host = 1; host <= 5; ++host)
        Receive({Message(host, ipmsg::kSendCheckOpt, "с адреса " + std::to_string(host))},
                0x0a000100 + host);
    EXPECT_EQ(Logged().size(), 5u);
    EXPECT_EQ(screen_.Beginnings(),
              (std::vector<std::string>{"с адреса 1", "с адреса 2", "с адреса 3"}));
    ASSERT_TRUE(screen_.listNote.has_value());
    EXPECT_TRUE(
        screen_.listNote->ends_with("Сообщений, не уместившихся в список: 2.\nВсе "
                                    "сообщения сохранены в журнале:\n" +
                                    path_.string()))
        << *screen_.listNote;

    // Opening a row leaves the list with the count shown.
    for (int i = 0; i < 3; ++i) OpenListed(0);
    EXPECT_TRUE(screen_.listNote.has_value());
    CloseAll();

    CloseList();
    Receive({Message(6, ipmsg::kSendCheckOpt, "после")}, kBeta);
    EXPECT_EQ(screen_.Beginnings(), (std::vector<std::string>{"после"}));
    ASSERT_TRUE(screen_.listNote.has_value());
    EXPECT_EQ(screen_.listNote->find("не уместившихся"), std::string::npos);
}

// Twelve hundred addresses, a message each, as a spoofing host sends them, read in batches
// as the drivers read datagrams: every one is stored (with a total that allows it), a few
// boxes open, a few more follow as they close, and the rest wait in the one list, which
// opens each on demand.
TEST_F(InboxTest, ABoxBombFromManyAddressesLeavesAFewWindowsToClose) {
    const BoxLimits limits;
    Start(true, {}, limits, {2000, 1 << 20});
    for (std::uint32_t n = 1; n <= 1200; ++n) {
        inbox_->Take(
            {Message(n, 0, "бомба " + std::to_string(n), "spoofed"), 0x0af00000 + n, ipmsg::kPort},
            kArrival, kNow);
        if (n % 64 == 0 || n == 1200) {
            inbox_->Store();
            Settle();
        }
    }
    EXPECT_EQ(Logged().size(), 1200u);
    EXPECT_EQ(screen_.open.size(), limits.open);
    ASSERT_TRUE(screen_.listNote.has_value());
    EXPECT_EQ(screen_.rows.size(), limits.listed);
    const std::size_t counted = 1200 - limits.open - limits.waiting - limits.listed;
    EXPECT_NE(screen_.listNote->find("не уместившихся в список: " + std::to_string(counted)),
              std::string::npos);
    // The first batch waits whole before its first boxes open.
    EXPECT_EQ(screen_.rows.front().second.beginning, "бомба 11");

    OpenListed(1);
    EXPECT_TRUE(screen_.Texts().contains(Shown("бомба 12", "spoofed")));
    std::size_t closed = 0;
    for (; !screen_.open.empty(); ++closed) Close(screen_.open.begin()->first);
    EXPECT_EQ(closed, limits.open + limits.waiting + 1);
    CloseList();
}

TEST_F(InboxTest, WithoutADisplayEveryMessageWithinItsShareIsStoredAndAcknowledged) {
    Start(false, {1000, 1 << 20}, {}, {2000, 1 << 20});
    std::vector<Packet> flood;
    for (std::uint32_t n = 1; n <= 1000; ++n)
        flood.push_back(
            Message(n, n == 7 ? ipmsg::kSendCheckOpt | ipmsg::kSecretOpt : ipmsg::kSendCheckOpt,
                    "сообщение"));
    Receive(flood);
    inbox_->ShowFailure("The name x could not be found.");
    EXPECT_EQ(Logged().size(), 1000u);
    EXPECT_EQ(sent_.size(), 1000u);
    EXPECT_FALSE(inbox_->OpenNext());
    EXPECT_TRUE(screen_.open.empty());
}

TEST_F(InboxTest, AFailedSendShowsItsReasonInAPlaceOfItsOwn) {
    Start(true);
    const std::string reason =
        "The message to hostb (10.0.0.6) was not confirmed: no answer after 4 sends.";
    inbox_->ShowFailure(reason);
    inbox_->ShowFailure(reason);
    ASSERT_EQ(screen_.open.size(), 2u);
    std::set<int> places;
    for (const auto& [id, shown] : screen_.open) {
        EXPECT_EQ(shown.box, (BoxText{true, reason, {}}));
        places.insert(shown.place);
    }
    EXPECT_EQ(places, (std::set<int>{0, 1}));
    CloseAll();
    EXPECT_TRUE(sent_.empty());
}

constexpr const char* kVerifiedLine = "Подпись проверена.";
constexpr const char* kNewKeyLine =
    "Подпись верна, ключ отправителя запомнен впервые: сверьте его отпечаток (net keys).";
constexpr const char* kBadSignatureLine =
    "ВНИМАНИЕ: подпись неверна: сообщение могло быть подделано.";
const std::string kAlwaysSigns = "\nВНИМАНИЕ: этот отправитель всегда подписывает свои сообщения.";

// One sender's messages in turn: the first key that signs is pinned, then it verifies, and
// everything else is told apart, with a warning once the sender is known to sign. The log
// and the box name the user without the digest the name carries.
TEST_F(InboxTest, EachMessageIsStoredAndShownWithTheTrustInIt) {
    const struct {
        const char* name;
        Packet message;
        std::string word;
        std::string line;
        bool warning;
    } cases[] = {
        {"plain", Message(1, ipmsg::kSendCheckOpt, "открыто"), "plain", "Не зашифровано.", false},
        {"encrypted, unsigned", Sealed(2, "тайно", test::PeerKey(), kNotSigning), "unsigned",
         "Зашифровано, но не подписано.", false},
        {"signed by a new key", Sealed(3, "подписано"), "new-key", kNewKeyLine, false},
        {"signed by the pinned key", Sealed(4, "снова"), "verified", kVerifiedLine, false},
        {"signed by another key", Sealed(5, "другой", OtherKey()), "key-changed",
         "ВНИМАНИЕ: сообщение подписано другим ключом, чем прежде: возможно, его отправил не "
         "тот, кем он назвался.",
         true},
        {"a signature altered", Forged(Sealed(6, "подделка")), "bad-signature", kBadSignatureLine,
         true},
        {"unsigned from a sender that signs", Sealed(7, "тайно", test::PeerKey(), kNotSigning),
         "unsigned", "Зашифровано, но не подписано." + kAlwaysSigns, true},
        {"plain from a sender that signs, under its name with the digest",
         Message(8, ipmsg::kSendCheckOpt, "открыто", "buh-pc", Signer().user), "plain",
         "Не зашифровано." + kAlwaysSigns, true},
    };
    GiveKey(test::PeerKey());
    GiveKey(OtherKey(), kBeta);
    Start(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        // The other key's messages come from the address that gave it.
        const std::uint32_t from = c.word == "key-changed" ? kBeta : kAlpha;
        Receive({c.message}, from);
        ASSERT_FALSE(Logged().empty());
        const LogEntry logged = Logged().back();
        EXPECT_EQ(logged.trust, c.word);
        EXPECT_EQ(logged.user, "ivanova");
        EXPECT_EQ(sent_, Acknowledged(from, {c.message.packetNo}));
        ASSERT_EQ(screen_.open.size(), 1u);
        const BoxText& box = screen_.open.begin()->second.box;
        EXPECT_EQ(box.text, Shown(logged.text, "buh-pc", c.line));
        EXPECT_EQ(box.warning, c.warning);
        EXPECT_EQ(box.details, "ivanova\n" + logged.address);
        CloseAll();
    }
    EXPECT_EQ(Logged()[1].text, "тайно");
    EXPECT_TRUE(keyRequests_.empty());
}

// A signed message whose sender's key we lack waits for the key, asked for once; its repeats
// are acknowledged once it is stored, and never decrypted again, waiting or stored.
TEST_F(InboxTest, ASignedMessageWaitsForItsSendersKey) {
    Start(true);
    const Packet first = Sealed(1, "первое");
    testing::internal::CaptureStderr();
    Receive({first, Sealed(2, "второе")});
    Receive({Undecryptable(first)}, kAlpha, kNow + 1s);
    EXPECT_EQ(keyRequests_, std::vector<std::uint32_t>{kAlpha});
    EXPECT_TRUE(Logged().empty());
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(screen_.open.empty());
    EXPECT_EQ(inbox_->NextDeadline(), kNow + Inbox::kKeyWait);

    GiveKey(test::PeerKey());
    inbox_->KeyArrived(Signer().user, Signer().host, kNow + 2s);
    inbox_->Store();
    Settle();
    ASSERT_EQ(Logged().size(), 2u);
    EXPECT_EQ(Logged()[0].trust, "new-key");
    EXPECT_EQ(Logged()[1].trust, "verified");
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1, 1, 2}));
    EXPECT_EQ(screen_.Texts(),
              (std::multiset<std::string>{Shown("первое", "buh-pc", kNewKeyLine),
                                          Shown("второе", "buh-pc", kVerifiedLine)}));
    EXPECT_EQ(inbox_->NextDeadline(), std::nullopt);

    Receive({Undecryptable(first)}, kAlpha, kNow + 3s);
    EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kRecvMsg, 1}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Logged().size(), 2u);
}

// A key that never comes: once the wait is over, the signature cannot be checked, and the
// message is stored as one whose signature does not verify.
TEST_F(InboxTest, ASignedMessageWhoseKeyNeverComesIsStoredAsBadlySigned) {
    Start(true);
    Receive({Sealed(1, "без ключа")});
    const auto due = inbox_->NextDeadline();
    ASSERT_TRUE(due.has_value());
    inbox_->OnTime(*due - 1ms);
    EXPECT_TRUE(Logged().empty());

    inbox_->OnTime(*due);
    Settle();
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].trust, "bad-signature");
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1}));
    ASSERT_EQ(screen_.open.size(), 1u);
    EXPECT_TRUE(screen_.open.begin()->second.box.warning);
    EXPECT_EQ(screen_.open.begin()->second.box.text,
              Shown("без ключа", "buh-pc", kBadSignatureLine));
    EXPECT_EQ(inbox_->NextDeadline(), std::nullopt);
}

// Sealed for another key: neither stored, shown nor acknowledged, so that its sender learns
// it did not arrive; stderr tells of it, a few lines however many come.
TEST_F(InboxTest, AMessageThatDoesNotDecryptIsDropped) {
    Start(true, {1000, 1 << 22}, {}, {2000, 1 << 22});
    std::vector<Packet> messages;
    for (std::uint32_t n = 1; n <= 100; ++n)
        messages.push_back(Undecryptable(Message(n, ipmsg::kSendCheckOpt, "")));
    testing::internal::CaptureStderr();
    Receive(messages);
    const std::string noted = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Logged().empty());
    EXPECT_TRUE(sent_.empty());
    EXPECT_TRUE(screen_.open.empty());
    EXPECT_NE(noted.find("decrypted"), std::string::npos);
    const auto lines = std::count(noted.begin(), noted.end(), '\n');
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 7) << "a line as the count doubles at most: " << noted;
}

// Past its share a sealed message is refused before it is opened: one that does not decrypt
// notes nothing, and a signed one asks for no key.
TEST_F(InboxTest, ASealedMessagePastItsShareIsNeverDecrypted) {
    Start(false, {1, 1 << 20});
    Receive({Message(1, ipmsg::kSendCheckOpt, "своя доля")});
    testing::internal::CaptureStderr();
    Receive({Undecryptable(Message(2, ipmsg::kSendCheckOpt, "")), Sealed(3, "подписано")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(keyRequests_.empty());
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1}));

    // Within another sender's share the same message is opened, and found undecryptable.
    testing::internal::CaptureStderr();
    Receive({Undecryptable(Message(2, ipmsg::kSendCheckOpt, ""))}, kBeta);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// The pins outlive the service: loaded when the inbox starts, saved as they change and as
// the user changes them.
TEST_F(InboxTest, PinnedKeysAreKeptBesideTheLog) {
    const Identity ivanova{"ivanova", "buh-pc"};
    GiveKey(test::PeerKey());
    GiveKey(OtherKey(), kBeta);
    Start(false);
    EXPECT_FALSE(inbox_->TrustOther(ivanova, kArrival));
    EXPECT_FALSE(inbox_->Forget(ivanova));
    Receive({Sealed(1, "первое")});
    EXPECT_TRUE(std::filesystem::exists(PinnedKeysPath(path_)));

    const auto trust = [this](std::uint32_t packetNo, const ipmsg::RsaKeyPair& key,
                              std::uint32_t from) {
        Start(false);
        Receive({Sealed(packetNo, "ещё", key)}, from);
        return Logged().back().trust;
    };
    EXPECT_EQ(trust(2, OtherKey(), kBeta), "key-changed");
    EXPECT_TRUE(inbox_->TrustOther(ivanova, kArrival));
    EXPECT_EQ(trust(3, OtherKey(), kBeta), "verified");
    EXPECT_EQ(trust(4, test::PeerKey(), kAlpha), "key-changed");
    ASSERT_NE(inbox_->Pinned().Find(ivanova), nullptr);
    EXPECT_TRUE(inbox_->Forget(ivanova));
    EXPECT_EQ(inbox_->Pinned().Find(ivanova), nullptr);
    EXPECT_EQ(trust(5, test::PeerKey(), kAlpha), "new-key");
}

// A file of pins that cannot be read is told of and never written over: the service runs
// with no pins, and the user's changes fail.
TEST_F(InboxTest, PinnedKeysThatCannotBeReadAreNeverOverwritten) {
    const std::filesystem::path pins = PinnedKeysPath(path_);
    std::filesystem::create_directories(pins);
    GiveKey(test::PeerKey());
    testing::internal::CaptureStderr();
    Start(false);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // Saving over it would fail, and say so.
    testing::internal::CaptureStderr();
    Receive({Sealed(1, "первое"), Sealed(2, "второе")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(Logged().size(), 2u);
    EXPECT_EQ(Logged()[0].trust, "new-key");
    EXPECT_EQ(Logged()[1].trust, "verified");
    EXPECT_TRUE(std::filesystem::is_directory(pins));
    EXPECT_THROW(inbox_->Forget({"ivanova", "buh-pc"}), LogError);
    EXPECT_THROW(inbox_->TrustOther({"ivanova", "buh-pc"}, kArrival), LogError);
    EXPECT_TRUE(std::filesystem::is_directory(pins));
}

}  // namespace
}  // namespace zv::messenger
