#include "core/Send.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

const std::string kBadName(u8"Неправильное имя/адрес получателя."_cp1251);
const std::string kNotChosen(u8"Получатель не выбран."_cp1251);
const std::string kNoText(u8"Не введен текст сообщения."_cp1251);
const std::string kQuote(u8"Недопустимый символ кавычки в тексте сообщения."_cp1251);

struct SendCase {
    std::string recipient;
    std::string message;
    std::string error;
    std::string token = {};
    std::string trimmed = {};
};

class CheckSendTest : public ::testing::TestWithParam<SendCase> {};

TEST_P(CheckSendTest, GivesTheLastFailingRulesTextOrTheTokenAndTrimmedMessage) {
    const SendCase& c = GetParam();
    const SendCheck check = CheckSend(c.recipient, c.message);
    EXPECT_EQ(check.error, c.error);
    EXPECT_EQ(check.token, c.token);
    EXPECT_EQ(check.message, c.trimmed);
}

const std::string kNo(kNoRecipient);
const std::string kAll(kEveryone);

INSTANTIATE_TEST_SUITE_P(
    Rules, CheckSendTest,
    ::testing::Values(
        SendCase{"BUH", "Hello", "", "BUH", "Hello"},
        SendCase{" \tBUH\r\n", "\r\n  Hello \t\r\n", "", "BUH", "Hello"},
        SendCase{"srv-01.local", "x", "", "srv-01.local", "x"},
        SendCase{std::string(u8"БУХГАЛТЕР"_cp1251), std::string(u8"Привет"_cp1251), "",
                 std::string(u8"БУХГАЛТЕР"_cp1251), std::string(u8"Привет"_cp1251)},
        SendCase{"BUH", "line 1\r\n  line 2  \r\n\r\nline 3\r\n", "", "BUH",
                 "line 1\r\n  line 2  \r\n\r\nline 3"},
        SendCase{kAll, "Hi", "", "*", "Hi"}, SendCase{"  " + kAll + "\t", "Hi", "", "*", "Hi"},
        // Comparisons are exact: another spelling is just a computer name.
        SendCase{std::string(u8"<всем>"_cp1251), "Hi", "", std::string(u8"<всем>"_cp1251), "Hi"},
        SendCase{"", "Hi", kBadName}, SendCase{" \r\n ", "Hi", kBadName},
        SendCase{"MY PC", "Hi", kBadName}, SendCase{kNo, "Hi", kNotChosen},
        SendCase{kNo, "", kNoText}, SendCase{"BUH", " \t\r\n \r\n", kNoText},
        SendCase{"", "", kNoText}, SendCase{"BUH", "say \"hi\"", kQuote},
        SendCase{"", "\"", kQuote}, SendCase{kNo, "a\"b", kQuote}));

TEST(NetSendTest, QuotesTheMessageWithItsLineBreaks) {
    struct Case {
        std::string_view token, message, line;
    };
    const Case cases[] = {
        {"*", "Hi", "net send * \"Hi\""},
        {"BUH", "one\r\ntwo", "net send BUH \"one\r\ntwo\""},
        {"\xC1\xD3\xD5", "\xCF\xF0\xE8\xE2\xE5\xF2",
         "net send \xC1\xD3\xD5 \"\xCF\xF0\xE8\xE2\xE5\xF2\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetSendCommandLine(c.token, c.message), c.line);
        EXPECT_EQ(NetSendArguments(c.token, c.message),
                  (std::vector<std::string>{"net", "send", std::string(c.token),
                                            std::string(c.message)}));
    }
}

}  // namespace
}  // namespace zv
