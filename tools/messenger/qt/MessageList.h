#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <string>

#include "tools/messenger/Screen.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zv::messenger {

// The list of messages that wait to be opened, one window for all of them: caption
// "Служба сообщений — непрочитанные сообщения", a note, a row per message (sender, time,
// beginning), «Открыть» and «Закрыть». A double click, Enter or «Открыть» asks for the
// current row's message (Opened); the arrows move between rows. Escape, «Закрыть» and the
// close box close it; it then emits finished() and deletes itself.
class MessageList : public QDialog {
    Q_OBJECT

public:
    MessageList();

    // Nothing of the note is read as markup.
    void SetNote(const std::string& note);
    // Adds row `id` at the end; the first row becomes the current one.
    void Add(std::uint64_t id, const ListRow& row);
    // Removes row `id`; the row after it, or else the one before, becomes the current one.
    void Remove(std::uint64_t id);

    // Shows the list in front of other windows without taking the keyboard from the one the
    // user types into, at the top left of the screen, where the cascade of boxes covers the
    // least of it.
    void ShowInFront();

signals:
    void Opened(std::uint64_t id);

private:
    void SetupControls();
    void OnBtnOpenClicked();
    void OnLViewMessagesDoubleClicked(QTreeWidgetItem* item);

    QLabel* Lbl_Note;
    QTreeWidget* LView_Messages;
    QPushButton* Btn_Open;
    QPushButton* Btn_Close;
    std::map<std::uint64_t, QTreeWidgetItem*> rows_;
};

}  // namespace zv::messenger
