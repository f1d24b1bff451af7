// A console program that does nothing: what starting any program costs under Wine, the
// floor for `net.exe view` in bench/messenger/wine.
int main() {
    return 0;
}
