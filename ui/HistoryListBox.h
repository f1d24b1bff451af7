#pragma once

#include <QListWidget>

namespace zv {

// A list box as the history needs it: rows 16 pixels high, a horizontal scroll extent set
// in pixels (the list scrolls sideways when the extent is wider than the list), and a signal
// for the user's own changes of the selection.
class HistoryListBox : public QListWidget {
    Q_OBJECT

public:
    explicit HistoryListBox(QWidget* parent);

    int ScrollWidth() const { return scrollWidth_; }
    void SetScrollWidth(int pixels);

signals:
    // The user pressed an entry with the left button (also the one already selected) or
    // moved the selection with the mouse or the keyboard. A selection the program sets
    // never raises it.
    void UserSelected();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class RowDelegate;

    RowDelegate* rows_;
    int scrollWidth_ = 0;
};

}  // namespace zv
