// The system timer of a running PC: its interrupt, 1193182 / 65536 times a
// second, counts the ticks since midnight in the doubleword at 40:6Ch. On a
// machine whose timer runs, that count is the live one whenever it is read.
#include <cmath>
#include <ctime>

#include "emu/services.h"

namespace emu {

namespace {

constexpr uint32_t TICK_COUNT = 0x46C;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;  // the BIOS wraps to 0 here

}  // namespace

uint32_t timer_ticks_since_midnight() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t now = ts.tv_sec;
    tm local{};
    if (!localtime_r(&now, &local)) return 0;
    const double secs = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
    const double ticks = std::floor(secs * (1193182.0 / 65536.0));
    if (ticks < 0) return 0;
    if (ticks >= TICKS_PER_DAY) return TICKS_PER_DAY - 1;  // a leap second
    return (uint32_t)ticks;
}

void timer_before_read(Machine& m, uint32_t addr) {
    if (!m.timer_running || addr < TICK_COUNT || addr >= TICK_COUNT + 4) return;
    const uint32_t t = timer_ticks_since_midnight();
    for (uint32_t i = 0; i < 4; i++) m.at(TICK_COUNT + i) = (uint8_t)(t >> (8 * i));
}

}  // namespace emu
