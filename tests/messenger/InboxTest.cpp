#include "tools/messenger/Inbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>
#include <set>
#include <tuple>

#include "tests/core/TestFolder.h"
#include "tools/ipmsg/Received.h"

// What becomes of received messages, with the boxes on an offscreen display.
namespace zv::messenger {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace Qt::Literals::StringLiterals;
using ipmsg::Packet;

constexpr std::uint32_t kAlpha = 0x0a000005;  // 10.0.0.5
constexpr std::uint32_t kBeta = 0x0a000006;   // 10.0.0.6
// 2026-05-01 09:15:02 UTC; the tests run with TZ=UTC0.
const auto kArrival = std::chrono::system_clock::time_point(std::chrono::seconds(1777626902));

struct Sent {
    std::uint32_t address;
    std::uint32_t command;
    std::uint32_t about;
    bool operator==(const Sent&) const = default;
};

Packet Message(std::uint32_t packetNo, std::uint32_t options, const std::string& text,
               const std::string& host = "buh-pc") {
    return {packetNo, "ivanova", host, ipmsg::kSendMsg | options, text + '\0'};
}

std::vector<MessengerBox*> OpenBoxes() {
    std::vector<MessengerBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<MessengerBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

QString TextOf(MessengerBox* box) {
    return box->findChild<QTextEdit*>(u"Memo_Text"_s)->toPlainText();
}

std::multiset<QString> OpenTexts() {
    std::multiset<QString> texts;
    for (MessengerBox* box : OpenBoxes()) texts.insert(TextOf(box));
    return texts;
}

// Lets the event loop open every box that may open now: one a pass.
void Settle() {
    for (std::size_t open = SIZE_MAX; open != OpenBoxes().size();) {
        open = OpenBoxes().size();
        QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Close(MessengerBox* box) {
    box->close();
    Settle();
}

// The header a box of buh-pc shows above its text.
QString Shown(const QString& text, const QString& sender = u"buh-pc"_s) {
    return u"Сообщение от %1 для root от 01.05.2026 09:15:02\n\n"_s.arg(sender) + text;
}

class InboxTest : public test::TestFolder {
protected:
    void SetUp() override {
        TestFolder::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
        path_ = folder_ / "zavorora" / "received.log";
    }

    void TearDown() override {
        inbox_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(OpenBoxes().empty());
        TestFolder::TearDown();
    }

    void Start(bool display) {
        std::optional<RegionalFormats> formats;
        if (display) formats = RegionalFormats{};
        inbox_.emplace(ReceivedLog(path_), "root", formats, hosts_,
                       [this](std::uint32_t address, std::uint32_t command, std::uint32_t about) {
                           sent_.push_back({address, command, about});
                       });
    }

    // Takes each message as one batch, as they arrive together.
    void Receive(const std::vector<Packet>& messages, std::uint32_t from = kAlpha,
                 Clock::time_point now = Clock::time_point(1h)) {
        for (const Packet& message : messages) inbox_->Take(message, from, kArrival, now);
        inbox_->Store();
        Settle();
    }

    std::vector<LogEntry> Logged() const {
        return std::filesystem::exists(path_) ? ParseLog(test::ReadBytes(path_))
                                              : std::vector<LogEntry>{};
    }

    std::vector<Sent> Acknowledged(std::uint32_t address,
                                   std::initializer_list<std::uint32_t> numbers) {
        std::vector<Sent> sent;
        for (std::uint32_t number : numbers) sent.push_back({address, ipmsg::kRecvMsg, number});
        return sent;
    }

    std::filesystem::path path_;
    ipmsg::HostList hosts_;
    std::optional<Inbox> inbox_;
    std::vector<Sent> sent_;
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
            "2026-05-01T09:15:02+00:00", "buh-pc", "", "ivanova", "10.0.0.5", c.logged};
        ASSERT_FALSE(Logged().empty());
        EXPECT_EQ(Logged().back(), entry);
        EXPECT_EQ(sent_, c.acknowledged ? Acknowledged(kAlpha, {packetNo}) : std::vector<Sent>{});
        const auto boxes = OpenBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(TextOf(boxes.front()), Shown(QString::fromStdString(c.logged)));
        EXPECT_EQ(boxes.front()->windowTitle(), u"Служба сообщений"_s);
        Close(boxes.front());
    }
    EXPECT_EQ(Logged().size(), std::size(cases));
}

// The nickname is the one the sender announced, from the address the message came from.
TEST_F(InboxTest, TheToolTipNamesNicknameUserAndAddress) {
    hosts_.Update({1, "ivanova", "buh-pc", ipmsg::kBrEntry, ipmsg::EntryExtra("Бухгалтерия", "")},
                  kBeta, Clock::time_point(1h));
    Start(true);
    const struct {
        std::uint32_t from;
        QString details;
        std::string nickname;
    } cases[] = {
        {kBeta, u"Бухгалтерия\nivanova\n10.0.0.6"_s, "Бухгалтерия"},
        {kAlpha, u"ivanova\n10.0.0.5"_s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname);
        Receive({Message(7, ipmsg::kSendCheckOpt | ipmsg::kUtf8Opt, "текст")}, c.from);
        ASSERT_EQ(OpenBoxes().size(), 1u);
        MessengerBox* box = OpenBoxes().front();
        EXPECT_NE(box->toolTip().indexOf(c.details), -1) << box->toolTip().toStdString();
        EXPECT_EQ(Logged().back().nickname, c.nickname);
        Close(box);
    }
}

TEST_F(InboxTest, ASealedMessageIsReportedReadWhenItsBoxCloses) {
    Start(true);
    Receive({Message(42, ipmsg::kSendCheckOpt | ipmsg::kSecretOpt, "секрет")});
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {42}));
    ASSERT_EQ(OpenBoxes().size(), 1u);
    Close(OpenBoxes().front());
    EXPECT_EQ(sent_.back(), (Sent{kAlpha, ipmsg::kReadMsg, 42}));
    EXPECT_EQ(sent_.size(), 2u);

    // An open message says nothing when it is closed.
    Receive({Message(43, ipmsg::kSendCheckOpt, "открыто")});
    Close(OpenBoxes().front());
    EXPECT_EQ(sent_.size(), 3u);
}

TEST_F(InboxTest, ARepeatIsAcknowledgedAgainButNeitherLoggedNorShownAgain) {
    Start(true);
    const Packet message = Message(5, ipmsg::kSendCheckOpt, "дважды");
    // Twice in one batch, as a broadcast arrives by two addresses; then again later.
    Receive({message, message});
    Receive({message}, kAlpha, Clock::time_point(1h + 9min));
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {5, 5, 5}));
    EXPECT_EQ(Logged().size(), 1u);
    EXPECT_EQ(OpenBoxes().size(), 1u);

    // The same number from another host, or ten minutes after, is another message.
    Receive({message}, kBeta);
    Receive({message}, kAlpha, Clock::time_point(1h + 10min));
    EXPECT_EQ(Logged().size(), 3u);
    EXPECT_EQ(OpenBoxes().size(), 3u);
    EXPECT_EQ(sent_.size(), 5u);
    for (MessengerBox* box : OpenBoxes()) Close(box);
}

TEST_F(InboxTest, AMessageThatCannotBeStoredIsNeitherAcknowledgedNorShownUnlessNeverAcknowledged) {
    // A folder where the log should be: every write fails.
    std::filesystem::create_directories(path_);
    Start(true);
    Receive({Message(1, ipmsg::kSendCheckOpt, "проверено"),
             Message(2, ipmsg::kBroadcastOpt, "всем"), Message(3, 0, "без проверки")});
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(OpenTexts(), (std::multiset<QString>{Shown(u"всем"_s), Shown(u"без проверки"_s)}));

    // Sent again once the log can be written: stored, acknowledged and shown once.
    std::filesystem::remove(path_);
    Receive(
        {Message(1, ipmsg::kSendCheckOpt, "проверено"), Message(2, ipmsg::kBroadcastOpt, "всем")});
    EXPECT_EQ(sent_, Acknowledged(kAlpha, {1}));
    EXPECT_EQ(Logged().size(), 1u);
    EXPECT_EQ(OpenTexts(), (std::multiset<QString>{Shown(u"всем"_s), Shown(u"без проверки"_s),
                                                   Shown(u"проверено"_s)}));
    for (MessengerBox* box : OpenBoxes()) Close(box);
}

// A flood from one host, whether it arrives in many batches or in one: a few of its boxes
// open, the waiting room fills, and the rest is refused before it is stored.
TEST_F(InboxTest, AFloodIsRefusedBeforeItIsStoredAndAnotherHostIsShown) {
    const BoxLimits limits;
    for (const std::size_t batch : {std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(batch);
        std::filesystem::remove(path_);
        sent_.clear();
        Start(true);
        std::vector<Packet> flood;
        for (std::uint32_t n = 1; n <= 1000; ++n) {
            flood.push_back(Message(n, ipmsg::kSendCheckOpt, "поток " + std::to_string(n)));
            if (flood.size() == batch) {
                Receive(flood);
                flood.clear();
            }
        }
        // The first of the flood, in order, each acknowledged once it was stored. A batch
        // counts as waiting before any of it opens, so a large one takes a little less.
        const std::size_t taken = Logged().size();
        EXPECT_GE(taken, limits.waitingPerSender);
        EXPECT_LE(taken, limits.openPerSender + limits.waitingPerSender);
        ASSERT_EQ(sent_.size(), taken);
        for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(sent_[i].about, i + 1);
        EXPECT_EQ(OpenBoxes().size(), limits.openPerSender);

        Receive({Message(1, ipmsg::kSendCheckOpt, "другой", "other-pc")}, kBeta);
        EXPECT_EQ(sent_.back(), (Sent{kBeta, ipmsg::kRecvMsg, 1}));
        EXPECT_TRUE(OpenTexts().contains(Shown(u"другой"_s, u"other-pc"_s)));

        // Every box in a place of its own; a closed one makes room for the next in order,
        // and its place is taken again.
        std::set<std::pair<int, int>> places;
        for (MessengerBox* box : OpenBoxes()) places.insert({box->x(), box->y()});
        EXPECT_EQ(places.size(), OpenBoxes().size());
        const auto open = OpenBoxes();
        const auto first = std::find_if(open.begin(), open.end(), [](MessengerBox* box) {
            return TextOf(box) == Shown(u"поток 1"_s);
        });
        ASSERT_NE(first, open.end());
        const QPoint place = (*first)->pos();
        Close(*first);
        EXPECT_FALSE(OpenTexts().contains(Shown(u"поток 1"_s)));
        const auto boxes = OpenBoxes();
        ASSERT_EQ(boxes.size(), limits.openPerSender + 1);
        const auto next = std::find_if(boxes.begin(), boxes.end(),
                                       [&](MessengerBox* box) { return box->pos() == place; });
        ASSERT_NE(next, boxes.end());
        EXPECT_EQ(TextOf(*next), Shown(u"поток %1"_s.arg(limits.openPerSender + 1)));
        inbox_.reset();
    }
}

TEST_F(InboxTest, WithoutADisplayEveryMessageIsStoredAndAcknowledgedAndNothingShown) {
    Start(false);
    std::vector<Packet> flood;
    for (std::uint32_t n = 1; n <= 1000; ++n)
        flood.push_back(
            Message(n, n == 7 ? ipmsg::kSendCheckOpt | ipmsg::kSecretOpt : ipmsg::kSendCheckOpt,
                    "сообщение"));
    Receive(flood);
    inbox_->ShowFailure("The name x could not be found.");
    EXPECT_EQ(Logged().size(), 1000u);
    EXPECT_EQ(sent_.size(), 1000u);
    EXPECT_TRUE(QApplication::topLevelWidgets().empty());
}

TEST_F(InboxTest, AFailedSendShowsItsReason) {
    Start(true);
    const std::string reason =
        "The message to hostb (10.0.0.6) was not confirmed: no answer after 4 sends.";
    inbox_->ShowFailure(reason);
    inbox_->ShowFailure(reason);
    const auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(TextOf(boxes.front()), QString::fromStdString(reason));
    EXPECT_NE(boxes.front()->pos(), boxes.back()->pos());
    for (MessengerBox* box : boxes) Close(box);
    EXPECT_TRUE(sent_.empty());
}

}  // namespace
}  // namespace zv::messenger
