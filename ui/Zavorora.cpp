#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>

#include "platform/Commands.h"
#include "platform/Files.h"
#include "platform/InstanceGuardQt.h"
#include "platform/Regional.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Tahoma and MS Sans Serif come with the Wine fonts, which fontconfig does not list. Tahoma
// is the about window's font, and yet it is registered at once, with the other: the font of
// the history and the message draws DEL from it, which it lacks itself, so that registered
// only with the about window it would change how wide, and how, an entry holding DEL is drawn.
void RegisterWindowsFonts() {
    for (const QString& file :
         {u"/usr/share/wine/fonts/tahoma.ttf"_s, u"/usr/share/wine/fonts/ms_sans_serif.ttf"_s})
        if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
}

zv::LocalDateTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {date.year(),   date.month(),  date.day(), time.hour(),
            time.minute(), time.second(), time.msec()};
}

}  // namespace

int main(int argc, char* argv[]) {
    zv::Application application(argc, argv);
    // Not the title: Qt names its hidden group leader window after the application, and the
    // main window must be the one window of ours with the title that the guard looks for.
    zv::Application::setApplicationName(u"Zavorora"_s);
    RegisterWindowsFonts();

    std::filesystem::path programDir;
    try {
        programDir = zv::ProgramDir();
    } catch (const std::exception& error) {
        // No window exists yet to show it in.
        std::fprintf(stderr, "zavorora: %s\n", zv::Cp1251ToUtf8(error.what()).c_str());
        return EXIT_FAILURE;
    }
    const std::unique_ptr<zv::CommandRunner> commands = zv::MakeSystemCommandRunner(programDir);
    const std::unique_ptr<zv::InstanceGuard> guard =
        zv::MakeInstanceGuard(std::string(zv::design::kApplicationTitle));
    zv::DialogMessageBoxes boxes;

    zv::TForm1 form1({programDir, *commands, *guard, boxes, Now, zv::SystemRegionalFormats(),
                      [] { std::_Exit(EXIT_SUCCESS); }});
    application.ReportErrorsTo(boxes, &form1);
    zv::Application::setWindowIcon(form1.windowIcon());
    form1.SetAboutWindow([&form1] { return new zv::TForm2(&form1, &QDesktopServices::openUrl); });
    form1.show();
    return zv::Application::exec();
}
