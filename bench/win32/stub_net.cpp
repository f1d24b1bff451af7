// A `net.exe` for the Windows start-up benchmark that answers `net view` at once.
#include <cstdio>

int main() {
    std::fputs("Server Name  Remark\r\n\\\\PC1\r\n\\\\PC2\r\n", stdout);
    return 0;
}
