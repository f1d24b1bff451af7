#pragma once

#include <QTableView>
#include <optional>
#include <string>

#include "core/HistoryBuffer.h"
#include "core/TextWidth.h"

namespace zv {

// How `font` advances the characters of code page 1251 bytes.
FontAdvances AdvancesOf(const QFont& font);

// The history list box. It holds its entries as code page 1251 bytes, exactly as the
// history file has them, and converts only the rows it draws. It is a table of one column
// with rows of a fixed 16 pixels, which needs no layout per entry, so that a long history
// opens at once. The horizontal scroll extent is set in pixels: the list scrolls sideways
// when the extent is wider than the list.
class HistoryListBox : public QTableView {
    Q_OBJECT

public:
    explicit HistoryListBox(QWidget* parent);

    const HistoryBuffer& Entries() const;
    int Count() const;
    void SetEntries(HistoryBuffer entries);
    void AddEntry(std::string entry);
    void RemoveLastEntry();
    void Clear();

    // The selected row, or -1. Selecting from the program raises no UserSelected.
    int SelectedRow() const;
    void SelectRow(int row);

    // Width in pixels of an entry drawn in the list's font, and of the widest of `entries`.
    int EntryWidth(int row) const;
    int WidestEntryWidth(const HistoryBuffer& entries) const;

    int ScrollWidth() const { return scrollWidth_; }
    void SetScrollWidth(int pixels);

signals:
    // The user pressed an entry with the left button (also the one already selected) or
    // moved the selection with the left button held or the keyboard.
    void UserSelected();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;

    void FitColumn();
    const FontAdvances& Advances() const;

    Model* model_;
    int scrollWidth_ = 0;
    // Learnt from the font when an entry is first measured.
    mutable std::optional<FontAdvances> advances_;
};

}  // namespace zv
