// The messenger service: holds UDP 2425 for the user's session, keeps the list of IP
// Messenger hosts live, sends for `net`, which starts it with `net start messenger`, and
// receives messages into the user's log and onto the screen.
//   messenger [--report-fd=N]
// With --report-fd it writes to descriptor N that it is ready, or why it could not start;
// without, it runs in the foreground and prints only why it could not start.
//
// Started without a display (DISPLAY unset or empty) it needs none: it stores and
// acknowledges what it receives and shows nothing. With a DISPLAY that does not open it
// does not start, rather than take messages that no one would see.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Display.h"
#include "platform/Regional.h"
#include "tools/ipmsg/Error.h"
#include "tools/ipmsg/Request.h"
#include "tools/ipmsg/UserState.h"
#include "tools/messenger/OwnKey.h"
#include "tools/messenger/qt/Driver.h"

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

// The application object: with widgets where there is a display to show boxes on, else
// one that needs no display at all.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char* argv[]) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        return std::make_unique<QCoreApplication>(argc, argv);
    if (!zv::DisplayOpens(display))
        throw Error(std::string("Cannot open the display ") + display + " to show messages on.");
    auto app = std::make_unique<QApplication>(argc, argv);
    // Boxes come and go; the service stays.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

int Run(int& argc, char* argv[], std::optional<int> report) {
    auto app = MakeApplication(argc, argv);
    auto folder = zv::ipmsg::UserFolder();
    zv::ipmsg::FileLock instance(folder / "messenger.lock", false);
    if (!instance.Held()) throw Error("The messenger service is already running.");
    // For `net stop messenger`, should the socket ever not answer.
    instance.Note(std::to_string(getpid()) + '\n');
    zv::messenger::ReceivedLog log(zv::messenger::UserReceivedLogPath());
    // Made at the first start, and kept: peers keep its public half.
    auto own = zv::messenger::LoadOrCreateOwnKey(zv::messenger::OwnKeyPath(log.Path()));
    std::optional<zv::RegionalFormats> formats;
    if (qobject_cast<QApplication*>(app.get())) formats = zv::SystemRegionalFormats();
    // A run of `net` alone that holds the port is let finish; once we answer on the
    // socket, later runs come to us instead.
    std::optional<zv::ipmsg::FileLock> turn(std::in_place, folder / "net.lock", true);
    zv::messenger::Driver service(zv::ipmsg::Me(), std::move(own), folder, zv::ipmsg::SettingsPath(),
                                  std::move(log), std::move(formats), &QCoreApplication::quit);
    QuitOnSignals quit;
    turn.reset();
    Report(report, zv::ipmsg::kReady);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    QuitOnSignals::Block();
    signal(SIGPIPE, SIG_IGN);
    auto report = ReportFd(argc, argv);
    std::string failure;
    try {
        return Run(argc, argv, report);
    } catch (const Error& error) {
        failure = error.what();
    } catch (const zv::messenger::LogError& error) {
        failure = error.what();
    }
    if (report)
        Report(report, failure + '\n');
    else
        std::cerr << "messenger: " << failure << '\n';
    return 2;
}
