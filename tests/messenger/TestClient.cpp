// A client of the messenger service's local socket for the end-to-end tests, for what
// `net` never does: send a malformed, unfinished or slow request, connect as another user,
// or hold many connections open.
//
//   messenger_test_client SOCKET [--garbage | --unfinished | --in-pieces] [--as-uid UID]
//   messenger_test_client SOCKET --idle COUNT
//
// With --idle it opens COUNT connections and sends nothing on them, prints "held" once they
// are open, and keeps them until its standard input ends.
// Sends a view request (bytes that are none, only the start of one and then waits, or the
// whole request a byte at a time, 40 ms apart) and prints what came back: "ok", "error"
// or "closed" (no reply at all), then the reply's text. With --as-uid the process takes UID
// as its effective user id, which the service sees as the peer's, but keeps root's file
// system identity, so that the folder's and the socket's modes do not stop it before the
// service's own check does.
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tools/ipmsg/Request.h"

int Connect(const char* path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "connect: " << std::strerror(errno) << '\n';
        std::exit(2);
    }
    return fd;
}

int main(int argc, char* argv[]) {
    if (argc == 4 && std::string(argv[2]) == "--idle") {
        for (int i = std::stoi(argv[3]); i > 0; --i) Connect(argv[1]);
        std::cout << "held" << std::endl;
        while (std::cin.get() != EOF) {
        }
        return 0;
    }
    if (argc < 2) {
        std::cerr << "usage: messenger_test_client SOCKET [--garbage | --unfinished | --in-pieces] "
                     "[--as-uid UID]\n";
        return 2;
    }
    std::string request =
        zv::ipmsg::EncodeRequest({zv::ipmsg::Request::Command::kView, {}, {}, false});
    std::size_t piece = request.size();
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--garbage") {
            request = "GET / HTTP/1.0\r\n\r\n";
        } else if (arg == "--unfinished") {
            request.resize(request.size() - 1);
        } else if (arg == "--in-pieces") {
            piece = 1;
        } else if (arg == "--as-uid" && i + 1 < argc) {
            auto uid = static_cast<uid_t>(std::stoul(argv[++i]));
            if (seteuid(uid) != 0) {
                std::cerr << "seteuid: " << std::strerror(errno) << '\n';
                return 2;
            }
            setfsuid(0);
            if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != 0) {
                std::cerr << "setfsuid did not take\n";
                return 2;
            }
        }
    }
    const int fd = Connect(argv[1]);
    for (std::size_t sent = 0; sent < request.size(); sent += piece) {
        if (sent > 0) usleep(40'000);
        send(fd, request.data() + sent, std::min(piece, request.size() - sent), MSG_NOSIGNAL);
    }
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    if (received.empty()) {
        std::cout << "closed\n";
        return 0;
    }
    auto reply = zv::ipmsg::DecodeReply(received);
    if (!reply) {
        std::cout << "unreadable\n";
        return 0;
    }
    std::cout << (reply->ok ? "ok\n" : "error\n") << reply->text;
    return 0;
}
