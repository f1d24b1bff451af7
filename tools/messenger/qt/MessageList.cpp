/*
 * Builds the non-modal dialog that lists unread messages. Each row is keyed by the service's id,
 * which is stored on the item and in rows_, so Remove finds a row without searching. Open and a
 * double click both emit Opened with that id. Close rejects, and the dialog deletes itself once
 * closed.
 */
#include "tools/messenger/qt/MessageList.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>

#include "tools/messenger/qt/Controls.h"

namespace zv::messenger {

using namespace Qt::Literals::StringLiterals;

namespace {

// The row's id, kept in its first column.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

MessageList::MessageList() {
    SetupControls();
}

void MessageList::SetupControls() {
    setObjectName(u"MessageList"_s);
    setWindowTitle(u"Служба сообщений — непрочитанные сообщения"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // The list is shown without taking focus, so it does not steal typing from another window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Deleting on close frees the dialog; the holder's QPointer then turns null.
    setAttribute(Qt::WA_DeleteOnClose);

    // Plain text, so a note is never interpreted as rich text.
    Lbl_Note = Make<QLabel>(this, "Lbl_Note", u"Пояснение"_s);
    Lbl_Note->setTextFormat(Qt::PlainText);
    Lbl_Note->setWordWrap(true);
    Lbl_Note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    LView_Messages = Make<QTreeWidget>(this, "LView_Messages", u"Сообщения"_s);
    // The columns are sender, time received and the beginning of the message, in the order Add
    // fills them.
    LView_Messages->setColumnCount(3);
    LView_Messages->setHeaderLabels({u"Отправитель"_s, u"Получено"_s, u"Начало сообщения"_s});
    LView_Messages->setRootIsDecorated(false);
    LView_Messages->setUniformRowHeights(true);
    LView_Messages->setAllColumnsShowFocus(true);
    LView_Messages->setSelectionMode(QAbstractItemView::SingleSelection);
    LView_Messages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LView_Messages->header()->setStretchLastSection(true);
    LView_Messages->setColumnWidth(0, 160);
    LView_Messages->setColumnWidth(1, 140);
    LView_Messages->setFocus();

    Btn_Open = Make<QPushButton>(this, "Btn_Open", u"Открыть"_s);
    // Make sets only the accessible name; setText gives the visible label.
    Btn_Open->setText(u"Открыть"_s);
    Btn_Open->setDefault(true);
    Btn_Close = Make<QPushButton>(this, "Btn_Close", u"Закрыть"_s);
    Btn_Close->setText(u"Закрыть"_s);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_Open);
    buttons->addWidget(Btn_Close);
    auto* list = new QVBoxLayout(this);
    list->addWidget(Lbl_Note);
    list->addWidget(LView_Messages);
    list->addLayout(buttons);

    connect(Btn_Open, &QPushButton::clicked, this, &MessageList::OnBtnOpenClicked);
    // reject closes the dialog and emits finished, like any other close.
    connect(Btn_Close, &QPushButton::clicked, this, &QDialog::reject);
    connect(LView_Messages, &QTreeWidget::itemDoubleClicked, this,
            &MessageList::OnLViewMessagesDoubleClicked);
}

void MessageList::SetNote(const std::string& note) {
    Lbl_Note->setText(QString::fromStdString(note));
}

void MessageList::Add(std::uint64_t id, const ListRow& row) {
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(row.sender),
                                                 QString::fromStdString(row.dateTime),
                                                 QString::fromStdString(row.beginning)});
    // The id is stored on the item so that the Open button and a double click can recover it.
    item->setData(0, kIdRole, QVariant::fromValue(id));
    LView_Messages->addTopLevelItem(item);
    rows_[id] = item;
    // The first row added to an empty list becomes current, so Open works without a click.
    if (LView_Messages->currentItem() == nullptr) LView_Messages->setCurrentItem(item);
}

void MessageList::Remove(std::uint64_t id) {
    const auto found = rows_.find(id);
    if (found == rows_.end()) return;
    // Deleting a QTreeWidgetItem also takes it out of the tree.
    delete found->second;
    rows_.erase(found);
    // Qt moves the current row along; the selection, which shows it, follows.
    if (QTreeWidgetItem* current = LView_Messages->currentItem())
        LView_Messages->setCurrentItem(current);
}

void MessageList::ShowInFront() {
    const QRect desktop = screen()->availableGeometry();
    // The size is three quarters of the available width up to 720 and half the height up to 420.
    // On a 1920×1040 area that gives 720×420; on 800×560 it gives 600×280.
    resize(std::min(desktop.width() * 3 / 4, 720), std::min(desktop.height() / 2, 420));
    move(desktop.topLeft());
    show();
    raise();
}

void MessageList::OnBtnOpenClicked() {
    // With no rows there is no current item, and nothing is emitted.
    if (const QTreeWidgetItem* item = LView_Messages->currentItem())
        emit Opened(item->data(0, kIdRole).value<std::uint64_t>());
}

void MessageList::OnLViewMessagesDoubleClicked(QTreeWidgetItem* item) {
    emit Opened(item->data(0, kIdRole).value<std::uint64_t>());
}

}  // namespace zv::messenger
