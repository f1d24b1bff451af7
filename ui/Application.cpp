#include "ui/Application.h"

#include "core/Form1Presenter.h"
#include "ui/QtText.h"

namespace zv {

void ShowStandardError(MessageBoxes& boxes, QWidget* owner, const std::exception& error) {
    boxes.Error(owner, FromCp1251(StandardErrorText(error.what())));
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void Application::ReportErrorsTo(MessageBoxes& boxes, QWidget* owner) {
    boxes_ = &boxes;
    owner_ = owner;
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowStandardError(*boxes_, owner_, error);
        return false;
    }
}

}  // namespace zv
