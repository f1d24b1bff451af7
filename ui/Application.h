#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <string>
#include <string_view>

#include "ui/MessageBoxes.h"

namespace zv {

// The caption of every window and message box, and the key of the single-instance guard.
inline constexpr std::string_view kApplicationTitle = "Zavorora  ver " ZAVORORA_VERSION;

inline QString ApplicationTitle() {
    return QString::fromLatin1(kApplicationTitle);
}

// The standard error box's text: the error's text (code page 1251), with a full stop added
// when its last byte sorts after the full stop.
std::string StandardErrorText(std::string_view what);

// Shows `error` in the standard error box owned by `owner`.
void ShowStandardError(MessageBoxes& boxes, QWidget* owner, const std::exception& error);

// The application object. An exception that escapes an event handler ends that handler
// only: it is shown in the standard error box and the program carries on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    // Errors are shown through `boxes`, owned by `owner` (the main window once it exists).
    void ReportErrorsTo(MessageBoxes& boxes, QWidget* owner);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    DialogMessageBoxes dialogs_;
    MessageBoxes* boxes_ = &dialogs_;
    QPointer<QWidget> owner_;
};

}  // namespace zv
