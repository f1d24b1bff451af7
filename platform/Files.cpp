#include "platform/Files.h"

#include <QCoreApplication>
#include <QFile>

#include "core/Text.h"

namespace zv {

std::filesystem::path ProgramDir() {
    const std::filesystem::path executable =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    if (executable.empty()) throw Error("The program's own path is unknown");
    std::error_code error;
    const auto real = std::filesystem::canonical(executable, error);
    if (error) throw Error("Cannot resolve \"" + PathText(executable) + "\". " + error.message());
    return real.parent_path() / "";
}

}  // namespace zv
