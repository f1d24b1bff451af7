#pragma once

#include <QDialog>
#include <QString>
#include <QStyle>

#include "tools/messenger/Screen.h"

class QLabel;
class QPushButton;
class QTextEdit;

namespace zv::messenger {

// The pop-up of the messenger service, one per box: caption "Служба сообщений", an
// icon, the text in a read-only area that scrolls when it does not fit the screen, and
// OK. OK, Enter, Escape and the close box close it; it then emits finished() and
// deletes itself.
class MessengerBox : public QDialog {
    Q_OBJECT

public:
    // The warning icon for a failure, else information; the details, when there are any,
    // as the box's tooltip. Nothing of the texts is read as markup.
    explicit MessengerBox(const BoxText& box);

    // Shows the box in front of other windows without taking the keyboard from the one the
    // user types into. Boxes of successive slots cascade down and right from the middle of
    // the screen, so each one's caption stays in sight.
    void ShowInFront(int slot);

private:
    void SetupControls(QStyle::StandardPixmap icon);
    void FitToText();

    QLabel* Img_Icon;
    QTextEdit* Memo_Text;
    QPushButton* Btn_OK;
};

}  // namespace zv::messenger
