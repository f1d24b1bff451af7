// The floor for the start-up benchmark: a bare Qt program with one fixed-size window holding
// the same kinds of controls as the main window, which quits at its first paint.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

class Floor : public QWidget {
public:
    Floor() {
        setWindowTitle(u"Floor"_qs);
        setFixedSize(392, 253);
        (new QLabel(u"Кому:"_qs, this))->setGeometry(8, 16, 29, 13);
        (new QCheckBox(u"Всем"_qs, this))->setGeometry(8, 40, 57, 21);
        auto* to = new QComboBox(this);
        to->setGeometry(160, 40, 224, 21);
        to->addItems({u"<Не выбран>"_qs, u"<Всем>"_qs});
        (new QPlainTextEdit(this))->setGeometry(8, 88, 376, 113);
        for (int i = 0; i < 5; ++i)
            (new QPushButton(u"Кнопка"_qs, this))->setGeometry(8 + 76 * i, 216, 72, 28);
        (new QListWidget(this))->setGeometry(8, 280, 376, 180);
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return QWidget::event(e);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    Floor floor;
    floor.show();
    return QApplication::exec();
}
