#pragma once

#include <cstdint>
#include <string>

// Where the service's boxes are shown: a window per box, of whatever toolkit the system has.
namespace zv::messenger {

// A box as it is to look. Every text is UTF-8 and plain already (no control character but
// LF and TAB), and none of it may ever be read as markup.
struct BoxText {
    bool warning = false;  // a failure, or a message whose trust warns; otherwise information
    std::string text;
    std::string details;  // lines about the sender, for a tooltip; empty for none
    bool operator==(const BoxText&) const = default;
};

// A row of the list of messages that wait to be opened: who sent one, when, and how it
// begins. UTF-8, each a single line, and none of it may ever be read as markup.
struct ListRow {
    std::string sender;
    std::string dateTime;
    std::string beginning;
    bool operator==(const ListRow&) const = default;
};

class Screen {
public:
    virtual ~Screen() = default;

    // Shows box `id` in front of other windows, without taking the keyboard, at `place` of
    // the cascade (0 first). Once the user closes it, the caller is told through
    // Inbox::Closed.
    virtual void Show(std::uint64_t id, int place, const BoxText& box) = 0;

    // Closes box `id` without the user; nothing is told about it then.
    virtual void Withdraw(std::uint64_t id) = 0;

    // Shows the list of messages that wait to be opened, in front of other windows without
    // taking the keyboard, with `note` (UTF-8, plain, lines apart at LF) above its rows; or
    // sets the note when the list is shown already. The user opens a row's message through
    // Inbox::OpenListed; once the user closes the list, the caller is told through
    // Inbox::ListClosed.
    virtual void ShowList(const std::string& note) = 0;
    // Adds row `id` at the end of the list.
    virtual void List(std::uint64_t id, const ListRow& row) = 0;
    // Removes row `id` from the list.
    virtual void Unlist(std::uint64_t id) = 0;
    // Closes the list without the user; nothing is told about it then.
    virtual void CloseList() = 0;
};

}  // namespace zv::messenger
