#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <string>
#include <string_view>

#include "core/Design.h"
#include "ui/MessageBoxes.h"

namespace zv {

inline QString ApplicationTitle() {
    return QString::fromLatin1(design::kApplicationTitle);
}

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
