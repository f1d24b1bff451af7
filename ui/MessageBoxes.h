#pragma once

#include <QString>

class QWidget;

namespace zv {

// The program's message boxes, each modal to `owner` with the application title as caption.
// Tests put a recorder in place of the dialogs.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Exclamation icon, OK.
    virtual void Warning(QWidget* owner, const QString& text) = 0;

    // Question-mark icon, OK and Cancel. True for OK; closing the box counts as Cancel.
    virtual bool Confirm(QWidget* owner, const QString& text) = 0;

    // The standard error box: stop icon, OK.
    virtual void Error(QWidget* owner, const QString& text) = 0;
};

// The real boxes, shown with QMessageBox.
class DialogMessageBoxes final : public MessageBoxes {
public:
    void Warning(QWidget* owner, const QString& text) override;
    bool Confirm(QWidget* owner, const QString& text) override;
    void Error(QWidget* owner, const QString& text) override;
};

}  // namespace zv
