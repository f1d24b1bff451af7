#include "ui/HistoryListBox.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace zv {

// Every row is as wide as the scroll extent, so the view's content width, and with it the
// range of the horizontal scroll bar, is the extent.
class HistoryListBox::RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(HistoryListBox* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {list_->ScrollWidth(), kRowHeight};
    }

    void Relayout() { emit sizeHintChanged(QModelIndex()); }

private:
    static constexpr int kRowHeight = 16;
    HistoryListBox* list_;
};

HistoryListBox::HistoryListBox(QWidget* parent)
    : QListWidget(parent), rows_(new RowDelegate(this)) {
    setItemDelegate(rows_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void HistoryListBox::SetScrollWidth(int pixels) {
    if (pixels == scrollWidth_) return;
    scrollWidth_ = pixels;
    rows_->Relayout();
}

void HistoryListBox::mousePressEvent(QMouseEvent* event) {
    const int before = currentRow();
    QListWidget::mousePressEvent(event);
    const bool onEntry = itemAt(event->position().toPoint()) != nullptr;
    if (currentRow() != before || (event->button() == Qt::LeftButton && onEntry))
        emit UserSelected();
}

void HistoryListBox::mouseMoveEvent(QMouseEvent* event) {
    const int before = currentRow();
    QListWidget::mouseMoveEvent(event);
    if (currentRow() != before) emit UserSelected();
}

void HistoryListBox::keyPressEvent(QKeyEvent* event) {
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before) emit UserSelected();
}

}  // namespace zv
