// The messenger service: holds UDP 2425 for the user's session, keeps the list of IP
// Messenger hosts live and sends for `net`, which starts it with `net start messenger`.
//   messenger [--report-fd=N]
// With --report-fd it writes to descriptor N that it is ready, or why it could not start;
// without, it runs in the foreground and prints only why it could not start.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/Control.h"
#include "tools/messenger/Service.h"

namespace {

using zv::ipmsg::Error;

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
    return set;
}

// The quit signals, blocked in every thread and read from a descriptor by the event loop,
// which then ends as after a stop request.
class QuitOnSignals {
public:
    static void Block() {
        sigset_t set = QuitSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }

    QuitOnSignals() {
        sigset_t set = QuitSignals();
        fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        if (fd_ < 0) throw Error(std::string("Cannot watch for signals: ") + std::strerror(errno));
        notifier_.emplace(fd_, QSocketNotifier::Read);
        QObject::connect(&*notifier_, &QSocketNotifier::activated, qApp, [this] {
            signalfd_siginfo info{};
            [[maybe_unused]] auto read = ::read(fd_, &info, sizeof info);
            QCoreApplication::quit();
        });
    }
    ~QuitOnSignals() { close(fd_); }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    int fd_ = -1;
    std::optional<QSocketNotifier> notifier_;
};

std::optional<int> ReportFd(int argc, char* argv[]) {
    constexpr std::string_view kOption = "--report-fd=";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with(kOption)) continue;
        arg.remove_prefix(kOption.size());
        int fd = -1;
        auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), fd);
        if (error == std::errc{} && end == arg.data() + arg.size() && fd > 2) return fd;
    }
    return std::nullopt;
}

void Report(std::optional<int> fd, std::string_view text) {
    if (!fd) return;
    [[maybe_unused]] auto written = write(*fd, text.data(), text.size());
    close(*fd);
}

}  // namespace

int main(int argc, char* argv[]) {
    QuitOnSignals::Block();
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    auto report = ReportFd(argc, argv);
    try {
        auto folder = zv::ipmsg::UserFolder();
        zv::ipmsg::FileLock instance(folder / "messenger.lock", false);
        if (!instance.Held()) throw Error("The messenger service is already running.");
        // A run of `net` alone that holds the port is let finish; once we answer on the
        // socket, later runs come to us instead.
        std::optional<zv::ipmsg::FileLock> turn(std::in_place, folder / "net.lock", true);
        zv::messenger::Service service(zv::ipmsg::Me(), folder);
        zv::messenger::Control control(service, folder / "messenger.socket",
                                       &QCoreApplication::quit);
        QuitOnSignals quit;
        turn.reset();
        Report(report, zv::ipmsg::kReady);
        return QCoreApplication::exec();
    } catch (const Error& error) {
        if (report)
            Report(report, std::string(error.what()) + '\n');
        else
            std::cerr << "messenger: " << error.what() << '\n';
        return 2;
    }
}
