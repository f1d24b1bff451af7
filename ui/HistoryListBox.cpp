#include "ui/HistoryListBox.h"

#include <QAbstractListModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <array>

#include "ui/QtText.h"

namespace zv {

class HistoryListBox::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(entries.Count());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return FromCp1251(entries[static_cast<std::size_t>(index.row())]);
    }

    void Replace(HistoryBuffer replacement) {
        beginResetModel();
        entries = std::move(replacement);
        endResetModel();
    }

    void Append(std::string entry) {
        const int row = static_cast<int>(entries.Count());
        beginInsertRows({}, row, row);
        entries.Append(std::move(entry));
        endInsertRows();
    }

    void RemoveLast() {
        const int row = static_cast<int>(entries.Count()) - 1;
        beginRemoveRows({}, row, row);
        entries.RemoveLast();
        endRemoveRows();
    }

    HistoryBuffer entries;
};

namespace {

// The advance of each byte's character, in 64ths of a pixel as the font engine keeps it.
// Entries are measured by adding these up, which is what the engine does for a line of the
// list's fixed-pitch font, and a long history is measured at once.
using Advances = std::array<int, 256>;

Advances AdvancesOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    Advances advances{};
    for (std::size_t byte = 0; byte < advances.size(); ++byte) {
        // The character's own advance: measuring it as a string would lay out text.
        const QChar character = FromCp1251(std::string(1, static_cast<char>(byte))).front();
        advances[byte] = qRound(metrics.horizontalAdvance(character) * 64);
    }
    return advances;
}

int Width(const Advances& advances, std::string_view entry) {
    long long width = 0;
    for (const char byte : entry) width += advances[static_cast<unsigned char>(byte)];
    return static_cast<int>((width + 32) / 64);
}

}  // namespace

HistoryListBox::HistoryListBox(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
    constexpr int kRowHeight = 16;
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    // Tab leaves the list for the next control instead of moving between cells.
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

const HistoryBuffer& HistoryListBox::Entries() const {
    return model_->entries;
}

int HistoryListBox::Count() const {
    return model_->rowCount({});
}

void HistoryListBox::SetEntries(HistoryBuffer entries) {
    model_->Replace(std::move(entries));
}

void HistoryListBox::AddEntry(std::string entry) {
    model_->Append(std::move(entry));
}

void HistoryListBox::RemoveLastEntry() {
    model_->RemoveLast();
}

void HistoryListBox::Clear() {
    model_->Replace({});
}

int HistoryListBox::SelectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void HistoryListBox::SelectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    setCurrentIndex(index);
    if (index.isValid()) scrollTo(index);
}

int HistoryListBox::EntryWidth(int row) const {
    return Width(AdvancesOf(font()), model_->entries[static_cast<std::size_t>(row)]);
}

int HistoryListBox::WidestEntryWidth() const {
    const Advances advances = AdvancesOf(font());
    int widest = 0;
    model_->entries.ForEach(
        [&](std::string_view entry) { widest = std::max(widest, Width(advances, entry)); });
    return widest;
}

void HistoryListBox::SetScrollWidth(int pixels) {
    scrollWidth_ = pixels;
    FitColumn();
}

// The one column spans the list, and reaches further when the extent does, so that a
// selected entry is highlighted across the whole list.
void HistoryListBox::FitColumn() {
    setColumnWidth(0, std::max(scrollWidth_, viewport()->width()));
}

// Home and End go to the first and the last entry, as in a list, not along a table's row.
QModelIndex HistoryListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

// As in a list box of one selection, Ctrl does not take the selection off an entry.
QItemSelectionModel::SelectionFlags HistoryListBox::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
    if (command.testFlag(QItemSelectionModel::Deselect))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

// Only the left button selects: the others leave the list as it is.
void HistoryListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex before = currentIndex();
    QTableView::mousePressEvent(event);
    if (currentIndex() != before || indexAt(event->position().toPoint()).isValid())
        emit UserSelected();
}

void HistoryListBox::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex before = currentIndex();
    QTableView::mouseMoveEvent(event);
    if (currentIndex() != before) emit UserSelected();
}

void HistoryListBox::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex() != before) emit UserSelected();
}

bool HistoryListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) FitColumn();
    return QTableView::viewportEvent(event);
}

}  // namespace zv
