#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

#include "core/Design.h"
#include "ui/QtText.h"

// What both windows do to set up their controls from the design tables.
namespace zv {

// A fixed-size window with a system menu, a minimise box and a close box.
inline constexpr Qt::WindowFlags kFixedWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// Heights are given in pixels, as the windows were designed.
inline QFont PixelFont(const QString& family, int pixels) {
    QFont font(family);
    font.setPixelSize(pixels);
    return font;
}

inline QFont PixelFont(const design::Font& design) {
    QFont font = PixelFont(QString::fromLatin1(design.family), design.height);
    if (design.bold) font.setBold(true);
    if (design.underline) font.setUnderline(true);
    return font;
}

inline QColor Colour(design::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

inline void SetColour(QWidget* control, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = control->palette();
    palette.setColor(role, colour);
    control->setPalette(palette);
}

// The control `design` describes, named for the code and for screen readers, at its place in
// `parent` moved by `origin`, with its caption, font and colours.
template <typename Control>
Control* Place(QWidget* parent, const design::Control& design, QPoint origin = {}) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(design.name));
    control->setAccessibleName(FromCp1251(design.caption));
    const design::Rect& r = design.place;
    control->setGeometry(QRect(r.left, r.top, r.width, r.height).translated(origin));
    if constexpr (requires { control->setText(QString()); })
        if (design.captioned) control->setText(FromCp1251(design.caption));
    if (!design.font.family.empty()) control->setFont(PixelFont(design.font));
    if (design.hasBackground) {
        switch (design.kind) {
            case design::Kind::Panel:
                control->setAutoFillBackground(true);
                SetColour(control, QPalette::Window, Colour(design.background));
                break;
            case design::Kind::DropDown:
            case design::Kind::ListBox:
                SetColour(control, QPalette::Button, Colour(design.background));
                [[fallthrough]];
            default:
                SetColour(control, QPalette::Base, Colour(design.background));
        }
    }
    if (design.hasTextColour)
        SetColour(control,
                  design.kind == design::Kind::Memo ? QPalette::Text : QPalette::WindowText,
                  Colour(design.textColour));
    return control;
}

// The controls of `form`, named as the table names them, in tab order.
inline void SetTabOrder(QWidget* window, const design::Form& form) {
    QWidget* previous = nullptr;
    for (const design::Control* control : form.TabOrder()) {
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(control->name));
        if (previous != nullptr && widget != nullptr) QWidget::setTabOrder(previous, widget);
        if (widget != nullptr) previous = widget;
    }
}

}  // namespace zv
