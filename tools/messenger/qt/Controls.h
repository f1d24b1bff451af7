#pragma once

#include <QString>
#include <QWidget>

namespace zv::messenger {

// A control of one of the service's windows, named for tests and for screen readers.
template <typename Control>
Control* Make(QWidget* parent, const char* name, const QString& accessibleName) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(accessibleName);
    return control;
}

}  // namespace zv::messenger
