#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <algorithm>

#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/HistoryListBox.h"
#include "ui/Pictures.h"
#include "ui/QtText.h"
#include "ui/Unit2.h"

namespace zv {

using namespace Qt::Literals::StringLiterals;

namespace {

// The caption and border the designed outer heights include.
constexpr int kFrameHeight = 27;

QImage Image(const pictures::Picture& picture) {
    return QImage(reinterpret_cast<const uchar*>(picture.pixels), picture.width, picture.height,
                  picture.width * 4, picture.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QIcon WindowIcon() {
    QIcon icon;
    for (const pictures::Picture* picture : {&pictures::kIcon16, &pictures::kIcon32})
        icon.addPixmap(QPixmap::fromImage(Image(*picture)));
    return icon;
}

const pictures::Picture& PictureOf(design::Picture picture) {
    switch (picture) {
        case design::Picture::Send:
            return pictures::kSend;
        case design::Picture::Clear:
            return pictures::kClear;
        case design::Picture::History:
            return pictures::kHistory;
        case design::Picture::Help:
            return pictures::kHelp;
        case design::Picture::Close:
            return pictures::kClose;
        case design::Picture::ClearHistory:
        case design::Picture::None:
            break;
    }
    return pictures::kClearHistory;
}

// The picture's background, the colour of its bottom-left pixel, is transparent; the
// style derives the disabled look from what remains.
QIcon ButtonPicture(const pictures::Picture& picture) {
    QImage image = Image(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb background = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::replace(line, line + image.width(), background, QRgb{0});
    }
    return QIcon(QPixmap::fromImage(std::move(image)));
}

QPushButton* PlaceButton(QWidget* parent, const design::Control& design) {
    auto* button = Place<QPushButton>(parent, design);
    button->setIcon(ButtonPicture(PictureOf(design.picture)));
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    return button;
}

QCheckBox* PlaceCheckBox(QWidget* parent, const design::Control& design) {
    auto* box = Place<QCheckBox>(parent, design);
    box->setChecked(design.checked);
    return box;
}

}  // namespace

TForm1::TForm1(Form1Services services)
    : services_(std::move(services)),
      presenter_(*this, *this, services_.programDir, services_.formats) {
    SetupControls();
    // Centred as it opens, in the compact height; boxes shown during start-up centre on it.
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - QPoint(width() / 2, CompactHeight / 2));
    // The window exists, titled but not shown, before the guard looks, so that a copy started
    // while this one is still starting finds it.
    create();
    presenter_.FormCreate();
}

void TForm1::SetupControls() {
    const design::Form& form = design::kForm1;
    setObjectName(QString::fromLatin1(form.name));
    setWindowTitle(ApplicationTitle());
    setWindowFlags(kFixedWindowFlags);
    setWindowIcon(WindowIcon());
    setFont(PixelFont(form.font));
    setFixedSize(form.clientWidth, FullHeight - kFrameHeight);

    Lab_To = Place<QLabel>(this, form["Lab_To"]);
    CBox_ToAll = PlaceCheckBox(this, form["CBox_ToAll"]);
    Lab_ToName = Place<QLabel>(this, form["Lab_ToName"]);
    ComBox_To = Place<QComboBox>(this, form["ComBox_To"]);
    Lab_Msg = Place<QLabel>(this, form["Lab_Msg"]);
    Memo_Msg = Place<QPlainTextEdit>(this, form["Memo_Msg"]);
    BitBtn_SendMsg = PlaceButton(this, form["BitBtn_SendMsg"]);
    BitBtn_ClearMsg = PlaceButton(this, form["BitBtn_ClearMsg"]);
    BitBtn_HistoryShow = PlaceButton(this, form["BitBtn_HistoryShow"]);
    BitBtn_Help = PlaceButton(this, form["BitBtn_Help"]);
    BitBtn_Close = PlaceButton(this, form["BitBtn_Close"]);
    Lab_History = Place<QLabel>(this, form["Lab_History"]);
    LBox_History = Place<HistoryListBox>(this, form["LBox_History"]);
    CBox_Save = PlaceCheckBox(this, form["CBox_Save"]);
    BitBtn_ClearHistory = PlaceButton(this, form["BitBtn_ClearHistory"]);

    Memo_Msg->setTabChangesFocus(true);
    Memo_Msg->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_Msg->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo_Msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_Msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetTabOrder(this, form);

    connect(CBox_ToAll, &QCheckBox::toggled, this, [this] { presenter_.CBox_ToAllClick(); });
    connect(BitBtn_SendMsg, &QPushButton::clicked, this,
            [this] { presenter_.BitBtn_SendMsgClick(); });
    connect(BitBtn_ClearMsg, &QPushButton::clicked, this,
            [this] { presenter_.BitBtn_ClearMsgClick(); });
    connect(BitBtn_HistoryShow, &QPushButton::clicked, this,
            [this] { presenter_.BitBtn_HistoryShowClick(); });
    connect(BitBtn_Help, &QPushButton::clicked, this, &TForm1::BitBtn_HelpClick);
    connect(BitBtn_Close, &QPushButton::clicked, this, &TForm1::BitBtn_CloseClick);
    connect(LBox_History, &HistoryListBox::UserSelected, this,
            [this] { presenter_.LBox_HistoryClick(); });
    connect(BitBtn_ClearHistory, &QPushButton::clicked, this,
            [this] { presenter_.BitBtn_ClearHistoryClick(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    presenter_.FormClose();
    event->accept();
}

void TForm1::BitBtn_HelpClick() {
    if (form2_ == nullptr && makeForm2_) form2_ = makeForm2_();
    if (form2_ != nullptr) form2_->ShowInFront();
}

void TForm1::BitBtn_CloseClick() {
    close();
}

// --- Form1View ---

bool TForm1::ToAll() const {
    return CBox_ToAll->isChecked();
}

void TForm1::SetToAll(bool checked) {
    CBox_ToAll->setChecked(checked);
}

bool TForm1::Save() const {
    return CBox_Save->isChecked();
}

void TForm1::SetSave(bool checked) {
    CBox_Save->setChecked(checked);
}

void TForm1::SetRecipients(const std::vector<std::string>& entries) {
    ComBox_To->clear();
    for (const std::string& entry : entries) ComBox_To->addItem(FromCp1251(entry));
}

std::string TForm1::RecipientText() const {
    return ToCp1251(ComBox_To->currentText());
}

int TForm1::FindRecipient(std::string_view text) const {
    return ComBox_To->findText(FromCp1251(text), Qt::MatchFixedString);
}

void TForm1::EnableRecipients(bool enabled) {
    ComBox_To->setEnabled(enabled);
}

void TForm1::SelectRecipient(int index) {
    ComBox_To->setCurrentIndex(index);
}

// The document's raw text, for its plain text turns a no-break space into a space. Its lines
// end in paragraph separators (a line break typed with Shift, in a line separator); the core
// ends them with CR LF.
std::string TForm1::MessageText() const {
    return ToCp1251(Memo_Msg->document()
                        ->toRawText()
                        .replace(QChar::ParagraphSeparator, u"\r\n"_s)
                        .replace(QChar::LineSeparator, u"\r\n"_s));
}

void TForm1::SetMessageText(std::string_view text) {
    if (text.empty())
        Memo_Msg->clear();
    else
        Memo_Msg->setPlainText(FromCp1251(text).replace(u"\r\n"_s, u"\n"_s));
}

const HistoryBuffer& TForm1::HistoryEntries() const {
    return LBox_History->Entries();
}

void TForm1::SetHistoryEntries(HistoryBuffer entries) {
    LBox_History->SetEntries(std::move(entries));
}

void TForm1::AddHistoryEntry(std::string entry) {
    LBox_History->AddEntry(std::move(entry));
}

void TForm1::RemoveLastHistoryEntry() {
    LBox_History->RemoveLastEntry();
}

void TForm1::ClearHistoryEntries() {
    LBox_History->Clear();
}

int TForm1::SelectedHistoryRow() const {
    return LBox_History->SelectedRow();
}

void TForm1::SelectHistoryRow(int row) {
    LBox_History->SelectRow(row);
}

int TForm1::HistoryEntryWidth(int row) const {
    return LBox_History->EntryWidth(row);
}

int TForm1::WidestHistoryEntryWidth(const HistoryBuffer& entries) const {
    return LBox_History->WidestEntryWidth(entries);
}

int TForm1::HistoryScrollWidth() const {
    return LBox_History->ScrollWidth();
}

void TForm1::SetHistoryScrollWidth(int pixels) {
    LBox_History->SetScrollWidth(pixels);
}

int TForm1::OuterHeight() const {
    return height() + kFrameHeight;
}

void TForm1::SetOuterHeight(int height) {
    setFixedSize(design::kForm1.clientWidth, height - kFrameHeight);
}

void TForm1::Repaint() {
    repaint();
}

void TForm1::ShowWarning(std::string_view text) {
    services_.boxes.Warning(this, FromCp1251(text));
}

bool TForm1::Confirm(std::string_view text) {
    return services_.boxes.Confirm(this, FromCp1251(text));
}

void TForm1::ShowError(std::string_view text) {
    services_.boxes.Error(this, FromCp1251(text));
}

// --- Form1System ---

bool TForm1::AnotherCopyRuns() {
    return services_.guard.AnotherCopyRuns();
}

void TForm1::StartListing(const std::filesystem::path& output) {
    listing_ = services_.commands.Start({"net", "view"}, output);
}

void TForm1::WaitForListing(const std::function<void()>& whileWaiting) {
    if (!listing_) return;
    listing_->Wait(whileWaiting);
    listing_.reset();
}

void TForm1::Launch(const std::vector<std::string>& arguments) {
    services_.commands.Launch(arguments, {});
}

LocalDateTime TForm1::Now() {
    return services_.now();
}

void TForm1::EndProcess() {
    services_.endProcess();
}

}  // namespace zv
