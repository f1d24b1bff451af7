#pragma once

#include <QDialog>
#include <QString>
#include <QStyle>

class QLabel;
class QPushButton;
class QTextEdit;

namespace zv::messenger {

// A received message as its box shows it. Every text is plain already (no control
// character but LF and TAB) and none of it is ever read as markup.
struct BoxMessage {
    QString sender;    // the sender's host name
    QString details;   // nickname, user and address, a line each: the box's tooltip
    QString user;      // our login name
    QString dateTime;  // arrival, in the user's short date and long time formats
    QString text;
};

// The pop-up of the messenger service, one per message: caption "Служба сообщений", an
// icon, the text in a read-only area that scrolls when it does not fit the screen, and
// OK. OK, Enter, Escape and the close box close it; it then emits finished() and
// deletes itself.
class MessengerBox : public QDialog {
    Q_OBJECT

public:
    // A received message: information icon, "Сообщение от SENDER для USER от DATE TIME",
    // an empty line, then the message.
    explicit MessengerBox(const BoxMessage& message);

    // A send that failed: warning icon and `reason` as `net` prints it.
    explicit MessengerBox(const QString& reason);

    // Shows the box in front of other windows without taking the keyboard from the one the
    // user types into. Boxes of successive slots cascade down and right from the middle of
    // the screen, so each one's caption stays in sight.
    void ShowInFront(int slot);

private:
    MessengerBox(QStyle::StandardPixmap icon, const QString& text);

    void SetupControls(QStyle::StandardPixmap icon);
    void FitToText();

    QLabel* Img_Icon;
    QTextEdit* Memo_Text;
    QPushButton* Btn_OK;
};

}  // namespace zv::messenger
