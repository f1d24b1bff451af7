#include "core/Send.h"

namespace zv {

SendCheck CheckSend(std::string_view recipientText, std::string_view messageText) {
    SendCheck check{.error = {}, .token = Trim(recipientText), .message = Trim(messageText)};
    // Every rule runs and a later failure overwrites an earlier one's text.
    if (check.token.empty() || check.token.find(' ') != std::string::npos)
        check.error = u8"Неправильное имя/адрес получателя."_cp1251;
    if (check.token == kNoRecipient) check.error = u8"Получатель не выбран."_cp1251;
    if (check.message.empty()) check.error = u8"Не введен текст сообщения."_cp1251;
    if (check.message.find('"') != std::string::npos)
        check.error = u8"Недопустимый символ кавычки в тексте сообщения."_cp1251;

    if (!check.error.empty()) {
        check.token.clear();
        check.message.clear();
    } else if (check.token == kEveryone) {
        check.token = kEveryoneToken;
    }
    return check;
}

std::string NetSendCommandLine(std::string_view token, std::string_view message) {
    std::string line = "net send ";
    line += token;
    line += " \"";
    line += message;
    line += '"';
    return line;
}

std::vector<std::string> NetSendArguments(std::string_view token, std::string_view message) {
    return {"net", "send", std::string(token), std::string(message)};
}

}  // namespace zv
