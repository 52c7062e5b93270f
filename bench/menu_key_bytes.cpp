// Bytes the terminal front end sends for one Down key in the main menu,
// measured through a pseudo-terminal under xterm-256color and tmux-256color
// (target: at most 300). The program runs
// in a child on the slave side, as on a real terminal; the parent plays the
// terminal and counts what arrives.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "emu/machine.h"
#include "frontend/terminal.h"

namespace {

// Reads until the child has been quiet for quiet_ms; returns the byte count.
size_t drain(int fd, int quiet_ms) {
    size_t total = 0;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return total;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return total;
        total += (size_t)n;
    }
}

[[noreturn]] void child(const char* term_type) {
    setenv("TERM", term_type, 1);
    setenv("LANG", "C.UTF-8", 1);
    emu::Machine m;
    emu::reset_video(m, 0x03);
    frontend::TerminalConsole term;
    std::string error;
    if (!term.open(error)) _exit(3);
    m.console = &term;
    emu::attach(&m);
    program_main();
    term.close();
    _exit(0);
}

void BM_DownKeyBytes(benchmark::State& state, const char* term) {
    size_t first = 0, down = 0;
    for (auto _ : state) {
        winsize ws{25, 80, 0, 0};
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid < 0) {
            state.SkipWithError("forkpty failed");
            return;
        }
        if (pid == 0) child(term);
        first = drain(master, 500);
        const char down_key[] = "\x1bOB";  // Down in keypad-transmit mode
        if (write(master, down_key, 3) != 3) state.SkipWithError("write failed");
        down = drain(master, 300);
        if (write(master, "\x1b", 1) != 1) state.SkipWithError("write failed");
        drain(master, 300);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(master);
    }
    state.counters["first_screen_bytes"] = (double)first;
    state.counters["down_key_bytes"] = (double)down;
    if (down > 300) state.SkipWithError("more than 300 bytes for one Down key");
}

BENCHMARK_CAPTURE(BM_DownKeyBytes, xterm_256color, "xterm-256color")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DownKeyBytes, tmux_256color, "tmux-256color")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
