#include "ui/Unit2.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <cmath>

#include "platform/TaskBar.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace zv {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSiteHost = u"Zavorora.Example.org"_s;
const QString kMailAddress = u"Author@Zavorora.Example.org"_s;
const QString kAuthor = u"Zavorora team"_s;
const QString kTownDate =
    u"Тихоград                                                                12.2026"_s;

const QColor kTeal(0, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kLime(0, 255, 0);

constexpr QSize kBannerSize(371, 72);

QString HelpText() {
    const QString lines[] = {
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u""_s,
        u"   Программа для отправки сообщений в локальной сети через "_s,
        u"сетевую команду net send."_s,
        u""_s,
        u"   Для отправки сообщения:"_s,
        u" - Выберите получателя сообщения с помощью флажка "_s,
        u"«Всем» или окна выбора «Имя/Адрес»;"_s,
        u" - Введите текст сообщения;"_s,
        u" - Нажмите кнопку «Отправить» для отправки сообщения."_s,
        u""_s,
        u"   Для просмотра истории отправленных сообщений нажмите "_s,
        u"кнопку «История». Выбрав любое сообщение из списка "_s,
        u"истории можно его просмотреть, отредактировать и "_s,
        u"отправить повторно."_s,
        u""_s,
        u""_s,
        u""_s,
        u"   © 2026 Zavorora team"_s,
    };
    return QStringList(std::begin(lines), std::end(lines)).join(u'\n');
}

// Only ASCII capitals are made small; everything else is copied as it is.
QString AsciiLower(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return lower;
}

// Rows 0 to H, H + 1 of them, from purple to the window's teal; the last one falls outside
// the picture. The rounding is to the nearest, ties to even, in extended precision.
QPixmap BannerGradient() {
    QImage picture(kBannerSize, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int h = kBannerSize.height();
    for (int y = 0; y <= h; ++y) {
        const auto v =
            static_cast<int>(std::nearbyint((1.0L - static_cast<long double>(y) / h) * 255.0L));
        painter.fillRect(QRect(0, y, kBannerSize.width(), 1), QColor(v / 2, 128 - v / 2, 128));
    }
    painter.end();
    return QPixmap::fromImage(picture);
}

QLabel* PlaceLink(QWidget* parent, const char* name, const QString& role, const QRect& place) {
    auto* link = Place<QLabel>(parent, name, role, place);
    link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    link->setCursor(Qt::PointingHandCursor);
    QFont font = PixelFont(u"Tahoma"_s, 12);
    font.setUnderline(true);
    link->setFont(font);
    SetColour(link, QPalette::WindowText, kLime);
    return link;
}

}  // namespace

TForm2::TForm2(QWidget* owner, UrlOpener openUrl)
    : QWidget(owner, Qt::Window), openUrl_(std::move(openUrl)) {
    SetupControls();
    FormCreate();
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
}

void TForm2::SetupControls() {
    setObjectName(u"Form2"_s);
    setWindowTitle(u"Помощь"_s);
    setWindowFlags(kFixedWindowFlags);
    setFont(PixelFont(u"MS Sans Serif"_s, 11));
    setFixedSize(392, 423);

    Memo1 = Place<QPlainTextEdit>(this, "Memo1", u"Справка"_s, rect());
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFont(PixelFont(u"Tahoma"_s, 12));
    SetColour(Memo1, QPalette::Base, kTeal);
    SetColour(Memo1, QPalette::Text, kYellow);
    Memo1->setPlainText(HelpText());

    Pan_Info = Place<QFrame>(this, "Pan_Info", u"Баннер"_s, {1, 1, 373, 74});
    Pan_Info->setFrameStyle(QFrame::Box | QFrame::Plain);
    Pan_Info->setLineWidth(1);
    Pan_Info->setAutoFillBackground(true);
    SetColour(Pan_Info, QPalette::Window, kTeal);

    // The banner's controls are placed in the panel's client area, inside its border.
    const QPoint inside = Pan_Info->contentsRect().topLeft();
    Img_Info =
        Place<QLabel>(Pan_Info, "Img_Info", u"Рисунок баннера"_s, QRect(inside, kBannerSize));
    Img_Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Lab_PName = Place<QLabel>(Pan_Info, "Lab_PName", ApplicationTitle(),
                              QRect(inside + QPoint(0, 8), QSize(371, 24)));
    Lab_PName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont titleFont = PixelFont(u"Times New Roman"_s, 19);
    titleFont.setBold(true);
    Lab_PName->setFont(titleFont);
    SetColour(Lab_PName, QPalette::WindowText, kAqua);

    Lab_TownDate = Place<QLabel>(Pan_Info, "Lab_TownDate", kTownDate,
                                 QRect(inside + QPoint(8, 40), QSize(353, 14)));
    Lab_TownDate->setText(kTownDate);
    Lab_TownDate->setFont(PixelFont(u"Tahoma"_s, 12));
    SetColour(Lab_TownDate, QPalette::WindowText, kYellow);

    Lab_Site =
        PlaceLink(Pan_Info, "Lab_Site", kSiteHost, QRect(inside + QPoint(96, 32), QSize(176, 16)));
    Lab_Post =
        PlaceLink(Pan_Info, "Lab_Post", kAuthor, QRect(inside + QPoint(96, 52), QSize(176, 16)));
    Lab_Post->setText(kAuthor);

    // Key preview: keys reach the window before any of its controls.
    for (QWidget* control : findChildren<QWidget*>()) control->installEventFilter(this);
}

void TForm2::FormCreate() {
    Lab_PName->setText(ApplicationTitle());
    Lab_Site->setText(kSiteHost);
    Lab_Site->setToolTip(u"Посетить сайт автора:\r\n"_s + kSiteHost);
    Lab_Post->setToolTip(u"Написать автору:\r\n"_s + kMailAddress);

    // The banner sits just inside the help text's sunken border and stops at its scroll bar.
    const int edge = Memo1->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Memo1);
    Pan_Info->setGeometry(edge + Memo1->x() - 1, Pan_Info->y(),
                          Memo1->width() - scrollBar - 2 * edge + 1, Pan_Info->height());
    Img_Info->setGeometry(Pan_Info->contentsRect());
    Img_Info->setPixmap(BannerGradient());
}

void TForm2::ShowInFront() {
    // No task bar entry of its own, and yet not owned by the main window, which a window
    // manager would then keep behind it.
    if (isHidden()) {
        create();
        KeepOffTaskBar(*windowHandle());
    }
    show();
    if (isMinimized()) return;
    raise();
    activateWindow();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            FormKeyDown(*static_cast<QKeyEvent*>(event));
            break;
        case QEvent::MouseButtonRelease: {
            // A click is a left release over the link it started on.
            const auto& release = *static_cast<QMouseEvent*>(event);
            const auto* control = static_cast<QWidget*>(watched);
            if (release.button() != Qt::LeftButton ||
                !control->rect().contains(release.position().toPoint()))
                break;
            if (control == Lab_Site) Lab_SiteClick();
            if (control == Lab_Post) Lab_PostClick();
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::FormKeyDown(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape) hide();
}

void TForm2::Lab_SiteClick() {
    openUrl_(QUrl(u"http://"_s + AsciiLower(kSiteHost)));
}

void TForm2::Lab_PostClick() {
    const QString subject = ApplicationTitle().replace(u' ', u"%20"_s);
    openUrl_(QUrl(u"mailto:"_s + AsciiLower(kMailAddress) + u"?subject="_s + subject));
}

}  // namespace zv
