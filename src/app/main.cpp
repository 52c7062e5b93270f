// Entry point of the port: chooses the machine and the front end.
#include <cstdio>

int main() {
    std::puts("ORVSCAN 1.1 DE");
    return 0;
}
