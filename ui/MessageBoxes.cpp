#include "ui/MessageBoxes.h"

#include <QMessageBox>

#include "ui/Application.h"

namespace zv {

namespace {

QMessageBox::StandardButton Ask(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ApplicationTitle(), text, buttons, owner);
    if (buttons.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void DialogMessageBoxes::Warning(QWidget* owner, const QString& text) {
    Ask(owner, QMessageBox::Warning, text, QMessageBox::Ok);
}

bool DialogMessageBoxes::Confirm(QWidget* owner, const QString& text) {
    return Ask(owner, QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void DialogMessageBoxes::Error(QWidget* owner, const QString& text) {
    Ask(owner, QMessageBox::Critical, text, QMessageBox::Ok);
}

}  // namespace zv
