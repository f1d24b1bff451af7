#include <unistd.h>

#include <iostream>

#include "tools/net/Console.h"

namespace zv::net {

void WriteOut(std::string_view text) {
    std::cout << text;
}

void WriteError(std::string_view text) {
    std::cout.flush();
    std::cerr << text;
}

bool Attended() {
    return isatty(0) || isatty(1) || isatty(2);
}

}  // namespace zv::net

int main(int argc, char* argv[]) {
    return zv::net::Main(std::vector<std::string>(argv + 1, argv + argc));
}
