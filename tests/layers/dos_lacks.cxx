// A program file that calls what the DOS runtime does not have: the DOS
// headers check must refuse it.
#include <cstdio>

int read_number(const char* s) {
    int n = 0;
    return std::sscanf(s, "%d", &n) == 1 ? n : -1;
}
