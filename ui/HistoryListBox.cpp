#include "ui/HistoryListBox.h"

#include <QAbstractListModel>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRawFont>
#include <algorithm>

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

// A fixed-pitch face gives its one advance with a single character and, from its character
// map, the characters it lacks, whose advances may differ: no character is measured alone
// unless an entry holds one of those. Measuring one loads other fonts, which costs more than
// looking for the bytes in a long history.
FontAdvances AdvancesOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    FontAdvances advances;
    advances.measure = [metrics](unsigned char byte) {
        const char text = static_cast<char>(byte);
        // The character's own advance: measuring it as a string would lay out text.
        return qRound(metrics.horizontalAdvance(FromCp1251({&text, 1}).front()) * 64);
    };
    if (!QFontInfo(font).fixedPitch()) return advances;
    QString characters;
    for (int byte = 0; byte < 256; ++byte) {
        const char text = static_cast<char>(byte);
        characters += FromCp1251({&text, 1});
    }
    const QList<quint32> glyphs = QRawFont::fromFont(font).glyphIndexesForString(characters);
    if (glyphs.size() != characters.size() || glyphs['0'] == 0) return advances;
    advances.fixedPitch = advances.measure('0');
    for (int byte = 0; byte < 256; ++byte)
        if (glyphs[byte] == 0) advances.odd.push_back(static_cast<unsigned char>(byte));
    return advances;
}

HistoryListBox::HistoryListBox(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
    constexpr int kRowHeight = 16;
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
    // The model comes last: set while the headers still show, it has them work out their
    // sizes, which takes longer than all the rest.
    setModel(model_);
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
    return TextWidth(model_->entries[static_cast<std::size_t>(row)], Advances());
}

int HistoryListBox::WidestEntryWidth(const HistoryBuffer& entries) const {
    // No entry asks nothing of the font.
    if (entries.Count() == 0) return 0;
    return WidestLineWidth(entries, Advances());
}

const FontAdvances& HistoryListBox::Advances() const {
    if (!advances_) advances_ = AdvancesOf(font());
    return *advances_;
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

void HistoryListBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) advances_.reset();
    QTableView::changeEvent(event);
}

bool HistoryListBox::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) FitColumn();
    return QTableView::viewportEvent(event);
}

}  // namespace zv
