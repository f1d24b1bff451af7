#include "platform/InstanceGuardQt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#ifdef ZAVORORA_X11
#include "platform/InstanceGuardX11.h"
#endif

namespace zv {
namespace {

// For platforms that cannot list other programs' windows: a lock on a file named after the
// title in the user's runtime directory. Once taken it is held until the process ends,
// whatever becomes of this object, just as a copy's window stays while the copy runs.
class LockInstanceGuard final : public InstanceGuard {
public:
    explicit LockInstanceGuard(std::string title) : title_(std::move(title)) {}

    bool AnotherCopyRuns() override {
        if (held_) return false;
        const int fd =
            ::open(LockPath().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // A lock that cannot be made must not keep the user from working.
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return true;
        }
        held_ = true;
        return false;
    }

private:
    std::filesystem::path LockPath() const {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::filesystem::path dir = runtime && *runtime ? runtime : "/tmp";
        const QByteArray name = QUrl::toPercentEncoding(QString::fromStdString(title_));
        return dir /
               ("zavorora-" + std::to_string(::getuid()) + "-" + name.toStdString() + ".lock");
    }

    std::string title_;
    bool held_ = false;
};

}  // namespace

std::unique_ptr<InstanceGuard> MakeInstanceGuard(std::string title) {
#ifdef ZAVORORA_X11
    // The offscreen platform answers for X11 too, but its windows are on no display.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == u"xcb" && x11 && x11->connection())
        return MakeX11InstanceGuard(x11->connection(), std::move(title));
#endif
    return std::make_unique<LockInstanceGuard>(std::move(title));
}

}  // namespace zv
