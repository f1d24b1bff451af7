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

#include "core/Recipients.h"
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
constexpr int kClientWidth = 392;
constexpr int kScrollWidthMargin = 16;

const QColor kLightGrey(224, 224, 224);

template <typename Control>
Control* PlaceCaptioned(QWidget* parent, const char* name, const QString& caption,
                        const QRect& place) {
    auto* control = Place<Control>(parent, name, caption, place);
    control->setText(caption);
    return control;
}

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

QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& caption,
                         const QRect& place, const pictures::Picture& picture) {
    auto* button = PlaceCaptioned<QPushButton>(parent, name, caption, place);
    button->setIcon(ButtonPicture(picture));
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    return button;
}

void PaintLightGrey(QWidget* control) {
    SetColour(control, QPalette::Base, kLightGrey);
    SetColour(control, QPalette::Button, kLightGrey);
}

// The document's raw text, for its plain text turns a no-break space into a space. Its lines
// end in paragraph separators (a line break typed with Shift, in a line separator); the core
// ends them with CR LF.
std::string MessageText(const QPlainTextEdit& memo) {
    return ToCp1251(memo.document()
                        ->toRawText()
                        .replace(QChar::ParagraphSeparator, u"\r\n"_s)
                        .replace(QChar::LineSeparator, u"\r\n"_s));
}

QString MemoText(std::string_view message) {
    return FromCp1251(message).replace(u"\r\n"_s, u"\n"_s);
}

void DeleteIfExists(const std::filesystem::path& path) {
    std::error_code ignored;
    if (FileExists(path)) std::filesystem::remove(path, ignored);
}

}  // namespace

TForm1::TForm1(Form1Services services) : services_(std::move(services)) {
    SetupControls();
    // Centred as it opens, in the compact height; boxes shown during start-up centre on it.
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - QPoint(width() / 2, CompactHeight / 2));
    // The window exists, titled but not shown, before the guard looks, so that a copy started
    // while this one is still starting finds it.
    create();
    try {
        FormCreate();
    } catch (const std::exception& error) {
        ShowStandardError(services_.boxes, this, error);
    }
    // A start-up that ended before the recipient list leaves neither `net view` running nor
    // its listing behind.
    if (listing_) {
        EndListing();
        DeleteComputersFile();
    }
}

void TForm1::SetupControls() {
    setObjectName(u"Form1"_s);
    setWindowTitle(ApplicationTitle());
    setWindowFlags(kFixedWindowFlags);
    setWindowIcon(WindowIcon());
    setFont(PixelFont(u"MS Sans Serif"_s, 11));
    setFixedSize(kClientWidth, FullHeight - kFrameHeight);

    Lab_To = PlaceCaptioned<QLabel>(this, "Lab_To", u"Кому:"_s, {8, 16, 29, 13});
    CBox_ToAll = PlaceCaptioned<QCheckBox>(this, "CBox_ToAll", u"Всем"_s, {8, 40, 57, 21});
    Lab_ToName = PlaceCaptioned<QLabel>(this, "Lab_ToName", u"Имя/Адрес:"_s, {88, 44, 61, 13});
    ComBox_To = Place<QComboBox>(this, "ComBox_To", u"Имя/Адрес"_s, {160, 40, 224, 21});
    Lab_Msg = PlaceCaptioned<QLabel>(this, "Lab_Msg", u"Сообщение:"_s, {8, 72, 61, 13});
    Memo_Msg = Place<QPlainTextEdit>(this, "Memo_Msg", u"Сообщение"_s, {8, 88, 376, 113});
    BitBtn_SendMsg =
        PlaceButton(this, "BitBtn_SendMsg", u"Отправить"_s, {8, 216, 88, 28}, pictures::kSend);
    BitBtn_ClearMsg =
        PlaceButton(this, "BitBtn_ClearMsg", u"Очистить"_s, {96, 216, 72, 28}, pictures::kClear);
    BitBtn_HistoryShow = PlaceButton(this, "BitBtn_HistoryShow", u"История"_s, {168, 216, 72, 28},
                                     pictures::kHistory);
    BitBtn_Help =
        PlaceButton(this, "BitBtn_Help", u"Помощь"_s, {240, 216, 72, 28}, pictures::kHelp);
    BitBtn_Close =
        PlaceButton(this, "BitBtn_Close", u"Выход"_s, {312, 216, 72, 28}, pictures::kClose);
    Lab_History =
        PlaceCaptioned<QLabel>(this, "Lab_History", u"История сообщений:"_s, {8, 264, 106, 13});
    LBox_History =
        Place<HistoryListBox>(this, "LBox_History", u"История сообщений"_s, {8, 280, 376, 180});
    CBox_Save =
        PlaceCaptioned<QCheckBox>(this, "CBox_Save", u"Сохранять историю"_s, {8, 472, 153, 28});
    BitBtn_ClearHistory = PlaceButton(this, "BitBtn_ClearHistory", u"Очистить историю"_s,
                                      {224, 472, 160, 28}, pictures::kClearHistory);

    CBox_ToAll->setChecked(true);
    CBox_Save->setChecked(true);
    PaintLightGrey(ComBox_To);
    PaintLightGrey(Memo_Msg);
    Memo_Msg->setFont(PixelFont(u"Courier New"_s, 13));
    Memo_Msg->setTabChangesFocus(true);
    Memo_Msg->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_Msg->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo_Msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_Msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PaintLightGrey(LBox_History);
    LBox_History->setFont(Memo_Msg->font());

    QWidget* const tabOrder[] = {CBox_ToAll,     ComBox_To,          Memo_Msg,
                                 BitBtn_SendMsg, BitBtn_ClearMsg,    BitBtn_HistoryShow,
                                 BitBtn_Help,    BitBtn_Close,       LBox_History,
                                 CBox_Save,      BitBtn_ClearHistory};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(CBox_ToAll, &QCheckBox::toggled, this, &TForm1::CBox_ToAllClick);
    connect(BitBtn_SendMsg, &QPushButton::clicked, this, &TForm1::BitBtn_SendMsgClick);
    connect(BitBtn_ClearMsg, &QPushButton::clicked, this, &TForm1::BitBtn_ClearMsgClick);
    connect(BitBtn_HistoryShow, &QPushButton::clicked, this, &TForm1::BitBtn_HistoryShowClick);
    connect(BitBtn_Help, &QPushButton::clicked, this, &TForm1::BitBtn_HelpClick);
    connect(BitBtn_Close, &QPushButton::clicked, this, &TForm1::BitBtn_CloseClick);
    connect(LBox_History, &HistoryListBox::UserSelected, this, &TForm1::LBox_HistoryClick);
    connect(BitBtn_ClearHistory, &QPushButton::clicked, this, &TForm1::BitBtn_ClearHistoryClick);
}

void TForm1::FormCreate() {
    if (services_.guard.AnotherCopyRuns()) {
        services_.boxes.Warning(this, u"Программа уже запущена."_s);
        services_.endProcess();
        return;
    }
    historyPath_ = services_.programDir / "History.txt";
    computersPath_ = services_.programDir / "Comps.txt";
    settingsPath_ = services_.programDir / "Zavorora.ini";
    // The listing is made while the settings and the history load.
    StartListing();

    SetOuterHeight(CompactHeight);
    settingsFile_.emplace(settingsPath_);
    const Options options = ReadOptions(*settingsFile_);
    CBox_ToAll->setChecked(options.toAll);
    CBox_Save->setChecked(options.saveHistory);

    LoadHistoryList();
    FillRecipientList();
    BitBtn_ClearMsgClick();
    DeleteComputersFile();
}

void TForm1::FormClose() {
    // Without a settings file the start-up ended in the guard: nothing may be written.
    if (!settingsFile_) return;
    // A settings file that cannot be written must not keep the window open: report it, close.
    try {
        WriteOptions(*settingsFile_, {CBox_ToAll->isChecked(), CBox_Save->isChecked()});
    } catch (const std::exception& error) {
        ShowStandardError(services_.boxes, this, error);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::CBox_ToAllClick() {
    const RecipientMode mode = RecipientModeFor(CBox_ToAll->isChecked());
    ComBox_To->setEnabled(mode.enabled);
    ComBox_To->setCurrentIndex(mode.selected);
}

void TForm1::BitBtn_SendMsgClick() {
    const SendCheck check = CheckSend(ToCp1251(ComBox_To->currentText()), MessageText(*Memo_Msg));
    if (!check.error.empty()) {
        services_.boxes.Warning(this, FromCp1251(check.error));
        return;
    }
    if (CBox_Save->isChecked()) RecordMessage(check);
    services_.commands.Launch(NetSendArguments(check.token, check.message), {});
}

void TForm1::BitBtn_ClearMsgClick() {
    CBox_ToAllClick();
    Memo_Msg->clear();
}

void TForm1::BitBtn_HistoryShowClick() {
    SetOuterHeight(OuterHeight() == CompactHeight ? FullHeight : CompactHeight);
}

void TForm1::BitBtn_HelpClick() {
    if (form2_ == nullptr && makeForm2_) form2_ = makeForm2_();
    if (form2_ != nullptr) form2_->ShowInFront();
}

void TForm1::BitBtn_CloseClick() {
    close();
}

void TForm1::LBox_HistoryClick() {
    const int row = LBox_History->SelectedRow();
    if (row < 0) return;
    const std::optional<Recall> recall =
        RecallRecord(LBox_History->Entries()[static_cast<std::size_t>(row)]);
    if (!recall) return;
    if (!recall->token.empty()) {
        CBox_ToAll->setChecked(recall->token == kEveryoneToken);
        if (recall->token != kEveryoneToken) {
            const int found = ComBox_To->findText(FromCp1251(recall->token), Qt::MatchFixedString);
            ComBox_To->setCurrentIndex(std::max(found, 0));
        }
    }
    Memo_Msg->setPlainText(MemoText(recall->message));
}

void TForm1::BitBtn_ClearHistoryClick() {
    if (!services_.boxes.Confirm(this, u"Очистить историю сообщений?"_s)) return;
    if (ClearHistory(historyPath_)) LBox_History->Clear();
}

int TForm1::OuterHeight() const {
    return height() + kFrameHeight;
}

void TForm1::SetOuterHeight(int outerHeight) {
    setFixedSize(kClientWidth, outerHeight - kFrameHeight);
}

void TForm1::LoadHistoryList() {
    std::optional<HistoryBuffer> records = LoadHistory(historyPath_);
    if (!records) return;
    // Measured while the file's bytes are still in the processor's caches.
    const int widest = LBox_History->WidestEntryWidth(*records);
    LBox_History->SetEntries(std::move(*records));
    LBox_History->SelectRow(LBox_History->Count() - 1);
    LBox_History->SetScrollWidth(widest + kScrollWidthMargin);
}

void TForm1::StartListing() {
    DeleteIfExists(computersPath_);
    listing_ = services_.commands.Start({"net", "view"}, computersPath_);
}

void TForm1::FillRecipientList() {
    EndListing();
    ComBox_To->clear();
    for (const std::string& recipient : RecipientList(ReadLines(computersPath_)))
        ComBox_To->addItem(FromCp1251(recipient));
}

void TForm1::EndListing() {
    listing_->Wait([this] { repaint(); });
    listing_.reset();
}

void TForm1::DeleteComputersFile() const {
    DeleteIfExists(computersPath_);
}

// A failed write takes the record out again, so that the list keeps matching the file, and
// ends the send before the launch.
void TForm1::RecordMessage(const SendCheck& check) {
    const int previous = LBox_History->SelectedRow();
    LBox_History->AddEntry(HistoryRecord(HistoryStamp(services_.now(), services_.formats),
                                         check.token, check.message));
    const int added = LBox_History->Count() - 1;
    LBox_History->SelectRow(added);
    try {
        SaveHistory(historyPath_, LBox_History->Entries());
    } catch (...) {
        LBox_History->RemoveLastEntry();
        LBox_History->SelectRow(previous);
        throw;
    }
    const int width = LBox_History->EntryWidth(added) + kScrollWidthMargin;
    if (LBox_History->ScrollWidth() < width) LBox_History->SetScrollWidth(width);
}

}  // namespace zv
