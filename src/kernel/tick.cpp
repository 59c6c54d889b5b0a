// The tick and the keyboard hook: what the step loop and the dwell wait on,
// and how raw key codes reach them while a move runs.

#include <cmath>

#include "kernel/kernel.h"
#include "platform/keys.h"
#include "platform/tick.h"

std::atomic<int> tick{0};
std::atomic<int> key{0};
std::atomic<int> jogging{0};
std::atomic<int> ending{0};

namespace {

struct tick_state {
    TickSource* source;             // the tick the kernel waits on; none = a virtual one
    bool in_motion;                 // the hook is in: the machine moves or dwells
    std::uint64_t overruns_before;  // the source's lost ticks when the motion began
    std::uint64_t lost_in_motion;   // ticks lost while the machine moved, since start-up
};
tick_state tick_io{nullptr, false, 0, 0};

TickSource& built_in_virtual_tick() {
    static VirtualTick source;
    return source;
}

// volatile, so that the measuring work is really done
volatile double guage_operand = 3.0;
volatile double guage_root;

constexpr std::uint32_t lowest_freq = 18;  // Hz, the PC timer's normal rate

// Make codes of the ten jog keys: main "-" and "=", keypad "-" and "+",
// Up, Down, Left, Right, PgUp, PgDn. Their release codes are + 0x80.
constexpr int jog_keys[] = {0x0C, 0x0D, 0x4A, 0x4E, 0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51};
constexpr int release_bit = 0x80;

bool jog_key_held() {
    for (int code : jog_keys)
        if (keys::held(code)) return true;
    return false;
}

// Runs on the key source's thread: store, and end a held-key jog.
void hook(int code) {
    key.store(code);
    if (is_jog_release(code)) jogging.store(0);
}

}  // namespace

void request_motion_end() { ending.store(1); }

void use_tick_source(TickSource* source) {
    tick_io.source = source;
    tick_io.in_motion = false;
}

TickSource& tick_source() { return tick_io.source ? *tick_io.source : built_in_virtual_tick(); }

// Only this thread reads `tick`: it needs no ordering, and a fenced store
// would cost the step loop more than the rest of its tick.
void wait_tick() {
    tick.store(1, std::memory_order_relaxed);
    tick_source().wait();
    tick.store(0, std::memory_order_relaxed);
}

bool simulated_time() { return !tick_source().real_time(); }

void wait_ticks(std::uint64_t ticks) { tick_source().wait_ticks(ticks); }

void hold_within_tick(double seconds) { tick_source().hold(seconds); }

std::uint32_t set_timer_freq(std::uint32_t freq) {
    double highest = tick_source().highest_rate();
    if (freq > highest) freq = static_cast<std::uint32_t>(highest);
    if (freq < lowest_freq) freq = lowest_freq;
    tick_source().start(freq);
    return freq;
}

void begin_realtime(soft_setup* software, std::uint32_t freq) {
    freq = set_timer_freq(freq);
    software->dt = 1.0f / static_cast<float>(freq);
}

void end_realtime() { tick_source().stop(); }

// The processor's spare time between ticks is what a faster tick would use,
// so count square roots while polling for the next tick, for one second of
// ticks; about 120 of them fit into one step-loop iteration's budget.
std::uint32_t guage(const soft_setup* software) {
    TickSource& source = tick_source();
    if (!source.real_time() || !(software->dt > 0)) return guage_cap;
    std::uint32_t count = 0;
    float elapsed = 0;
    while (elapsed < 1.0f) {
        while (!source.due()) {
            guage_root = std::sqrt(guage_operand);
            ++count;
        }
        source.wait();
        elapsed += software->dt;
    }
    double freq = std::trunc(count * 0.0083);
    return freq >= guage_cap ? guage_cap : static_cast<std::uint32_t>(freq);
}

bool is_jog_release(int code) {
    for (int make : jog_keys)
        if (code == (make | release_bit)) return true;
    return false;
}

void init_key() {
    // the machine stood still since the last motion: no tick was lost
    tick_source().resume();
    tick_io.overruns_before = tick_source().overruns();
    tick_io.in_motion = true;
    key.store(0);
    keys::install_raw_sink(hook);
    // a release before the hook was in place is not seen by it
    if (!jog_key_held()) jogging.store(0);
}

void restore_key() {
    keys::remove_raw_sink();
    if (tick_io.in_motion) tick_io.lost_in_motion += tick_source().overruns() - tick_io.overruns_before;
    tick_io.in_motion = false;
}

std::uint64_t ticks_lost_in_motion() { return tick_io.lost_in_motion; }
