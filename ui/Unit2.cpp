#include "ui/Unit2.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>

#include "platform/TaskBar.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace zv {

using namespace Qt::Literals::StringLiterals;

namespace {

QString HelpText() {
    QStringList lines;
    for (const std::string_view line : design::HelpLines()) lines << FromCp1251(line);
    return lines.join(u'\n');
}

// Rows 0 to H, H + 1 of them, from purple to the window's teal; the last one falls outside
// the picture.
QPixmap BannerGradient() {
    QImage picture(design::kBannerWidth, design::kBannerHeight, QImage::Format_RGB32);
    QPainter painter(&picture);
    for (int y = 0; y <= design::kBannerHeight; ++y)
        painter.fillRect(QRect(0, y, design::kBannerWidth, 1),
                         Colour(design::BannerRowColour(y, design::kBannerHeight)));
    painter.end();
    return QPixmap::fromImage(picture);
}

QLabel* PlaceLink(QWidget* parent, const design::Control& design, QPoint origin) {
    auto* link = Place<QLabel>(parent, design, origin);
    link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    link->setCursor(Qt::PointingHandCursor);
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
    const design::Form& form = design::kForm2;
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(FromCp1251(form.caption));
    setWindowFlags(kFixedWindowFlags);
    setFont(PixelFont(form.font));
    setFixedSize(form.clientWidth, form.clientHeight);

    Memo1 = Place<QPlainTextEdit>(this, form["Memo1"]);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(HelpText());

    Pan_Info = Place<QFrame>(this, form["Pan_Info"]);
    Pan_Info->setFrameStyle(QFrame::Box | QFrame::Plain);
    Pan_Info->setLineWidth(1);

    // The banner's controls are placed in the panel's client area, inside its border.
    const QPoint inside = Pan_Info->contentsRect().topLeft();
    Img_Info = Place<QLabel>(Pan_Info, form["Img_Info"], inside);
    Img_Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Lab_PName = Place<QLabel>(Pan_Info, form["Lab_PName"], inside);
    Lab_PName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Lab_TownDate = Place<QLabel>(Pan_Info, form["Lab_TownDate"], inside);
    Lab_Site = PlaceLink(Pan_Info, form["Lab_Site"], inside);
    Lab_Post = PlaceLink(Pan_Info, form["Lab_Post"], inside);

    // Key preview: keys reach the window before any of its controls.
    for (QWidget* control : findChildren<QWidget*>()) control->installEventFilter(this);
}

void TForm2::FormCreate() {
    const QString siteHost = FromCp1251(design::kSiteHost);
    Lab_PName->setText(ApplicationTitle());
    Lab_Site->setText(siteHost);
    Lab_Site->setToolTip(FromCp1251(design::kSiteHint) + u"\r\n"_s + siteHost);
    Lab_Post->setToolTip(FromCp1251(design::kMailHint) + u"\r\n"_s +
                         FromCp1251(design::kMailAddress));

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
    openUrl_(QUrl(QString::fromStdString(design::SiteUrl())));
}

void TForm2::Lab_PostClick() {
    openUrl_(QUrl(FromCp1251(design::MailUrl(design::kApplicationTitle))));
}

}  // namespace zv
