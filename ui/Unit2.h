#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

class QFrame;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;

namespace zv {

// The about window: help text in yellow on teal, under a banner with the title, the town
// and date, and two links. Created hidden; shown without being modal and hidden again by
// Escape or its close box, keeping its place.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    // `owner` is the main window, which the about window goes with; either can be brought in
    // front of the other. Links are opened through `openUrl`.
    TForm2(QWidget* owner, UrlOpener openUrl);

    // Shows the window and brings it to the front; a minimised window stays minimised.
    void ShowInFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupControls();
    void FormCreate();
    void FormKeyDown(const QKeyEvent& key);
    void Lab_SiteClick();
    void Lab_PostClick();

    UrlOpener openUrl_;

    QPlainTextEdit* Memo1;
    QFrame* Pan_Info;
    QLabel* Img_Info;
    QLabel* Lab_PName;
    QLabel* Lab_TownDate;
    QLabel* Lab_Site;
    QLabel* Lab_Post;
};

}  // namespace zv
