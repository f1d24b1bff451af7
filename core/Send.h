#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

// Turning the recipient choice and the message into a `net send` command.
namespace zv {

inline constexpr std::string_view kNoRecipient = u8"<Не выбран>"_cp1251;
inline constexpr std::string_view kEveryone = u8"<Всем>"_cp1251;
inline constexpr std::string_view kEveryoneToken = "*";

// The outcome of checking a send: `error` is empty when the send is accepted, and then
// `token` is the recipient token and `message` the trimmed message.
struct SendCheck {
    std::string error;
    std::string token;
    std::string message;
};

// Trims both texts and applies the four validation rules in their order; the last failing
// rule's text is the error.
SendCheck CheckSend(std::string_view recipientText, std::string_view messageText);

// net send TOKEN "MESSAGE"
std::string NetSendCommandLine(std::string_view token, std::string_view message);

// The same command as an argument vector: net, send, TOKEN, MESSAGE.
std::vector<std::string> NetSendArguments(std::string_view token, std::string_view message);

}  // namespace zv
