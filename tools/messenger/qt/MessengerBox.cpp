#include "tools/messenger/qt/MessengerBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>
#include <algorithm>
#include <memory>

#include "tools/messenger/qt/Controls.h"

namespace zv::messenger {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kMinTextWidth = 240;
// About a caption's height: each box of a cascade shows the caption of the one behind.
constexpr int kCascadeStep = 24;

// Drawing a standard icon takes tens of milliseconds, which a flood of boxes would pay for
// each box, on the pass of the event loop that also answers `net`: each kind is drawn once.
QPixmap IconPicture(const QWidget& box, QStyle::StandardPixmap icon) {
    const QString key = u"zavorora-box-icon-%1"_s.arg(static_cast<int>(icon));
    QPixmap picture;
    if (QPixmapCache::find(key, &picture)) return picture;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    picture = box.style()->standardIcon(icon, nullptr, &box).pixmap(size);
    QPixmapCache::insert(key, picture);
    return picture;
}

// Text a peer chose, shown as the characters it is made of even where Qt would read markup.
QString PlainToolTip(const QString& text) {
    return u"<p style='white-space:pre'>"_s + text.toHtmlEscaped() + u"</p>"_s;
}

}  // namespace

MessengerBox::MessengerBox(const BoxText& box) {
    SetupControls(box.warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation);
    Memo_Text->setPlainText(QString::fromStdString(box.text));
    if (!box.details.empty()) setToolTip(PlainToolTip(QString::fromStdString(box.details)));
    FitToText();
}

void MessengerBox::SetupControls(QStyle::StandardPixmap icon) {
    setObjectName(u"MessengerBox"_s);
    setWindowTitle(u"Служба сообщений"_s);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);

    Img_Icon = Make<QLabel>(this, "Img_Icon", u"Значок"_s);
    Img_Icon->setPixmap(IconPicture(*this, icon));
    Img_Icon->setAlignment(Qt::AlignTop);

    // Looks like a message box's text, but scrolls, and its text can be selected and copied.
    Memo_Text = Make<QTextEdit>(this, "Memo_Text", u"Сообщение"_s);
    Memo_Text->setReadOnly(true);
    Memo_Text->setAcceptRichText(false);
    Memo_Text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo_Text->setFrameShape(QFrame::NoFrame);
    Memo_Text->viewport()->setAutoFillBackground(false);
    Memo_Text->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo_Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Btn_OK = Make<QPushButton>(this, "Btn_OK", u"OK"_s);
    Btn_OK->setText(u"OK"_s);
    Btn_OK->setDefault(true);
    Btn_OK->setFocus();

    auto* content = new QHBoxLayout;
    content->addWidget(Img_Icon, 0, Qt::AlignTop);
    content->addWidget(Memo_Text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Btn_OK);
    buttons->addStretch();
    auto* box = new QVBoxLayout(this);
    box->setSizeConstraint(QLayout::SetFixedSize);
    box->addLayout(content);
    box->addLayout(buttons);

    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
}

// As wide as the longest line needs and as tall as the text, up to a part of the screen
// that leaves room for a cascade; longer text scrolls.
void MessengerBox::FitToText() {
    // Measured in a copy: the text area lays its own document out to its current width.
    ensurePolished();
    const std::unique_ptr<QTextDocument> measure(Memo_Text->document()->clone());
    measure->setDefaultFont(Memo_Text->font());
    const QRect desktop = screen()->availableGeometry();
    const int maxWidth = std::max(kMinTextWidth, desktop.width() / 2);
    const int maxHeight = desktop.height() / 2;
    measure->setTextWidth(maxWidth);
    const int width = std::clamp(qCeil(measure->idealWidth()), kMinTextWidth, maxWidth);
    measure->setTextWidth(width);
    const int height = qCeil(measure->size().height());
    const int scrollBar = height > maxHeight
                              ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Memo_Text)
                              : 0;
    Memo_Text->setFixedSize(width + scrollBar, std::min(height, maxHeight));
    adjustSize();
}

void MessengerBox::ShowInFront(int slot) {
    // Boxes of every size start from one corner, where the largest box is centred.
    const QRect desktop = screen()->availableGeometry();
    const QPoint first = desktop.topLeft() + QPoint(desktop.width() / 4, desktop.height() / 4);
    const int room = std::min(desktop.right() - (first.x() + width() - 1),
                              desktop.bottom() - (first.y() + height() - 1));
    const int places = std::max(0, room) / kCascadeStep + 1;
    const QPoint place = first + QPoint(1, 1) * (kCascadeStep * (std::max(0, slot) % places));
    move(
        std::clamp(place.x(), desktop.left(), std::max(desktop.left(), desktop.right() - width())),
        std::clamp(place.y(), desktop.top(), std::max(desktop.top(), desktop.bottom() - height())));
    show();
    raise();
}

}  // namespace zv::messenger
