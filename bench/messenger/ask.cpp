// Asks the messenger service for the `net view` listing over its local socket, again and
// again 10 ms apart until the file STOP exists, and prints how long each answer took in
// microseconds: the service's own part of a `net view`, without starting a process. Beside
// it, by how much the 10 ms sleep before it overran: what a machine too busy to run this
// process at once adds to any answer.
//   messenger_ask SOCKET STOP    prints "ANSWER_US OVERRUN_US" a line
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tools/ipmsg/Request.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole reply to one view request; false when the service could not be asked.
bool AskOnce(const char* path, const std::string& request) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    bool answered = fd >= 0 &&
                    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[65536];
    for (ssize_t got; answered && (got = read(fd, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return answered && zv::ipmsg::DecodeReply(reply).has_value();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: messenger_ask SOCKET STOP\n");
        return 2;
    }
    const std::string request =
        zv::ipmsg::EncodeRequest({zv::ipmsg::Request::Command::kView, {}, {}, false});
    constexpr auto kPause = std::chrono::milliseconds(10);
    const auto us = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    while (!std::filesystem::exists(argv[2])) {
        const auto slept = Clock::now();
        std::this_thread::sleep_for(kPause);
        const auto start = Clock::now();
        if (!AskOnce(argv[1], request)) {
            std::fprintf(stderr, "messenger_ask: no answer\n");
            return 1;
        }
        std::printf("%lld %lld\n", us(Clock::now() - start), us(start - slept - kPause));
        std::fflush(stdout);
    }
    return 0;
}
