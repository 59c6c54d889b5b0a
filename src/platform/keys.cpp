#include "platform/keys.h"

#include <curses.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>

#include "platform/keys_sources.h"

namespace keys {
namespace {

// The console's queue, filled by the terminal thread, read by the console.
struct console_queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> codes;
};
console_queue queue;

// What every key source shares with the hook.
std::atomic<RawKeySink> raw_sink{nullptr};
std::atomic<bool> key_down[release_bit] = {};
std::atomic<void (*)()> ctrl_e_handler{nullptr};
std::atomic<unsigned> ctrl_e_count{0};
std::atomic<bool> ctrl_e_wakes_console{false};

// The autorepeat watch, fed by the terminal thread and the evdev reader.
struct watch_state {
    std::mutex mutex;
    repeat_watch watch;
    double repeat_delay = repeat_watch::default_delay;  // s, assumed until the keyboard's is seen
};
watch_state watching;

// An Alt-letter arrives as Esc and the letter; a lone Esc is told from it by
// this delay.
constexpr double alt_delay = 0.05;  // s
constexpr std::size_t longest_sequence = 32;
constexpr int ctrl_e = 5;

// The terminal decoder, used by the terminal thread only.
struct terminal_state {
    std::atomic<source_kind> source{source_kind::inferred};  // the kind chosen, or found
    bool kitty_asked = false;   // the enter sequence asked for the protocol
    bool esc_pending = false;
    double esc_time = 0;        // s
    bool in_sequence = false;   // between "ESC [" and the final byte
    std::string params;         // the sequence's bytes so far
    int inferred_held = 0;      // make code of the last key typed without a reported release; 0 = none
};
terminal_state terminal;

int curses_key_code(int ch) {
    switch (ch) {
    case KEY_UP: return extended + 72;
    case KEY_DOWN: return extended + 80;
    case KEY_LEFT: return extended + 75;
    case KEY_RIGHT: return extended + 77;
    case KEY_PPAGE: return extended + 73;
    case KEY_NPAGE: return extended + 81;
    case KEY_HOME: return extended + 71;
    case KEY_END: return extended + 79;
    case KEY_IC: return extended + 82;
    case KEY_DC: return extended + 83;
    case KEY_BACKSPACE: return 8;
    case KEY_ENTER: return 13;
    case '\n': return 13;
    case 127: return 8;
    default: break;
    }
    if (ch >= KEY_F(1) && ch <= KEY_F(10)) return extended + 59 + (ch - KEY_F(1));
    if (ch >= 0 && ch < 256) return ch;
    return no_console_key;
}

bool hook_installed() { return raw_sink.load() != nullptr; }

void to_console(int code) {
    if (code != no_console_key && !hook_installed()) push_console_key(code);
}

bool ctrl_e_taken() {
    void (*handler)() = ctrl_e_handler.load();
    if (!handler) return false;
    handler();
    ++ctrl_e_count;
    if (ctrl_e_wakes_console.load() && !hook_installed()) push_console_key(ctrl_e);
    return true;
}

void release_inferred(double now) {
    if (terminal.inferred_held) report(terminal.inferred_held | release_bit, now, release::inferred);
    terminal.inferred_held = 0;
}

// A press whose release will not be reported. Terminals repeat only the
// last key pressed, so the press of another key releases the held one.
void press_inferred(int make, double now) {
    if (terminal.inferred_held != make) release_inferred(now);
    terminal.inferred_held = make;
    report(make, now, release::inferred);
}

// One key typed at the terminal, as a console code. With evdev the raw
// codes come from the device. A key the keyboard protocol reported will
// have its release reported too; a plain byte (typed before the protocol
// was on, or pasted) gets an inferred one.
void typed(int console_code, int make, double now, bool reported) {
    if (console_code == ctrl_e && ctrl_e_taken()) return;
    source_kind source = terminal.source.load();
    if (make && source == source_kind::kitty && reported)
        report(make, now, release::reported);
    else if (make && source != source_kind::evdev)
        press_inferred(make, now);
    to_console(console_code);
}

// The answer to the protocol query, "? flags": releases are reported only
// with the flag that reports event types. A terminal (or multiplexer) that
// answers without it would never send the release that ends a jog.
bool reports_event_types(const std::string& params) {
    constexpr int report_event_types = 2;
    const long flags = std::strtol(params.c_str() + 1, nullptr, 10);
    return (flags & report_event_types) != 0;
}

void kitty_found(double now) {
    if (terminal.source.load() != source_kind::inferred) return;
    release_inferred(now);
    terminal.source.store(source_kind::kitty);
}

// Releases every key whose presses and repeats stopped arriving.
void release_silent_keys(double now) {
    for (;;) {
        int make;
        {
            std::lock_guard lock(watching.mutex);
            make = watching.watch.silent(now);
        }
        if (!make) return;
        if (make == terminal.inferred_held) terminal.inferred_held = 0;
        deliver_raw(make | release_bit);
    }
}

// A complete CSI sequence that curses passed on undecoded.
void sequence(const std::string& params, char final_byte, double now) {
    if (!params.empty() && params[0] == '?') {
        if (final_byte == 'u' && terminal.kitty_asked && reports_event_types(params)) kitty_found(now);
        return;
    }
    if (params.empty() && final_byte == 'O') {
        // the terminal lost the focus: its releases will not come to us
        if (terminal.source.load() != source_kind::evdev) {
            terminal.inferred_held = 0;
            release_all();
        }
        return;
    }
    if (params.empty() && final_byte == 'I') return;
    key_event event;
    if (!decode_kitty(params, final_byte, &event)) return;
    if (event.ctrl_e && ctrl_e_handler.load()) {
        if (event.action == key_action::press) ctrl_e_taken();
        return;
    }
    if (event.action != key_action::release) {
        typed(event.console, event.make, now, true);
    } else if (event.make && terminal.source.load() == source_kind::kitty) {
        report(event.make | release_bit, now, release::reported);
    }
}

void sequence_byte(int ch, double now) {
    bool final_byte = ch >= 0x40 && ch <= 0x7E;
    if (final_byte) {
        terminal.in_sequence = false;
        sequence(terminal.params, static_cast<char>(ch), now);
        return;
    }
    if (ch < 0x20 || ch > 0x3F || terminal.params.size() >= longest_sequence) {
        terminal.in_sequence = false;  // no sequence of ours: dropped
        return;
    }
    terminal.params.push_back(static_cast<char>(ch));
}

// The key after an Esc: an Alt combination, the start of a sequence, or a
// lone Esc followed by another key.
void after_esc(int ch, double now) {
    terminal.esc_pending = false;
    if (ch == '[') {
        terminal.in_sequence = true;
        terminal.params.clear();
        return;
    }
    if (ch == 127 || ch == KEY_BACKSPACE || ch == 8) {
        typed(extended + 14, 0x0E, now, false);
        return;
    }
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (letter) {
        typed(extended + make_code_of(ch), make_code_of(ch), now, false);
        return;
    }
    typed(27, make_code_of(27), now, false);
    feed_terminal(ch, now);
}

}  // namespace

int read_key() {
    std::unique_lock lock(queue.mutex);
    queue.ready.wait(lock, [] { return !queue.codes.empty(); });
    int code = queue.codes.front();
    queue.codes.pop_front();
    return code;
}

bool wait_for_key(double seconds) {
    std::unique_lock lock(queue.mutex);
    return queue.ready.wait_for(lock, std::chrono::duration<double>(seconds), [] { return !queue.codes.empty(); });
}

bool key_waiting() {
    std::lock_guard lock(queue.mutex);
    return !queue.codes.empty();
}

void push_console_key(int code) {
    {
        std::lock_guard lock(queue.mutex);
        queue.codes.push_back(code);
    }
    queue.ready.notify_one();
}

void clear_console_keys() {
    std::lock_guard lock(queue.mutex);
    queue.codes.clear();
}

void install_raw_sink(RawKeySink sink) { raw_sink.store(sink); }
void remove_raw_sink() { raw_sink.store(nullptr); }

void deliver_raw(int set1_code) {
    // the state first, so that a hook installed meanwhile misses nothing:
    // it either sees the new state or receives the code
    if (set1_code > 0 && set1_code < 256) key_down[set1_code & ~release_bit].store(!(set1_code & release_bit));
    if (RawKeySink sink = raw_sink.load()) sink(set1_code);
}

double key_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void report(int set1_code, double now, release of_press) {
    if (set1_code <= 0 || set1_code > 255) return;
    {
        std::lock_guard lock(watching.mutex);
        if (set1_code & release_bit)
            watching.watch.released(set1_code & ~release_bit);
        else
            watching.watch.arrival(set1_code, now, of_press == release::reported);
    }
    deliver_raw(set1_code);
}

bool held(int make_code) { return make_code > 0 && make_code < release_bit && key_down[make_code].load(); }

void release_all() {
    {
        std::lock_guard lock(watching.mutex);
        watching.watch.clear();
    }
    for (int make = 1; make < release_bit; ++make)
        if (key_down[make].load()) deliver_raw(make | release_bit);
}

void set_repeat_delay(double seconds) {
    std::lock_guard lock(watching.mutex);
    watching.repeat_delay = seconds;
    watching.watch.assume_delay(seconds);
}

void set_ctrl_e_handler(void (*handler)()) { ctrl_e_handler.store(handler); }

unsigned ctrl_e_presses() { return ctrl_e_count.load(); }

void ctrl_e_to_console(bool on) { ctrl_e_wakes_console.store(on); }

bool start_source(const std::string& choice, std::string* error) {
    stop_source();
    terminal.esc_pending = terminal.in_sequence = false;
    terminal.inferred_held = 0;
    {
        // a new keyboard: its delay and rate are still to be seen
        std::lock_guard lock(watching.mutex);
        watching.watch = repeat_watch{};
        watching.watch.assume_delay(watching.repeat_delay);
    }
    bool want_evdev = choice == "evdev" || choice.starts_with("evdev:");
    // over a remote login the keyboard under /dev/input is not the operator's
    bool local = std::getenv("SSH_CONNECTION") == nullptr && std::getenv("SSH_TTY") == nullptr;
    if (want_evdev || (choice == "auto" && local)) {
        std::string device = choice.starts_with("evdev:") ? choice.substr(6) : "";
        std::string why;
        if (start_evdev(device, &why)) {
            terminal.source.store(source_kind::evdev);
            terminal.kitty_asked = false;
            return true;
        }
        if (want_evdev) {
            *error = "cannot use the keyboard through evdev: " + why;
            return false;
        }
    }
    terminal.source.store(source_kind::inferred);
    terminal.kitty_asked = true;
    return true;
}

void stop_source() {
    stop_evdev();
    terminal.inferred_held = 0;
    release_all();
}

source_kind current_source() { return terminal.source.load(); }

const char* source_name(source_kind kind) {
    switch (kind) {
    case source_kind::evdev: return "evdev, releases reported";
    case source_kind::kitty: return "terminal, releases reported";
    case source_kind::inferred: break;
    }
    return "terminal, releases inferred";
}

void feed_terminal(int ch, double now) {
    if (terminal.source.load() == source_kind::evdev && !evdev_alive()) {
        // the keyboard device went away: the terminal is all there is now
        terminal.source.store(source_kind::inferred);
    }
    if (terminal.in_sequence) {
        sequence_byte(ch, now);
        return;
    }
    if (terminal.esc_pending) {
        after_esc(ch, now);
        return;
    }
    if (ch == 27) {
        terminal.esc_pending = true;
        terminal.esc_time = now;
        return;
    }
    int code = curses_key_code(ch);
    // curses decoded the keys above 255 from sequences of the protocol
    if (code != no_console_key) typed(code, make_code_of(code), now, ch > 255);
}

void poll_terminal(double now) {
    if (terminal.esc_pending && now - terminal.esc_time >= alt_delay) {
        terminal.esc_pending = false;
        typed(27, make_code_of(27), now, false);
    }
    release_silent_keys(now);
}

// Kitty keyboard protocol flags 1 | 2 | 4 | 8 pushed, its state queried,
// and focus reports on; a terminal without the protocol ignores the push
// and leaves the query unanswered.
std::string terminal_enter_sequence() {
    if (!terminal.kitty_asked) return {};
    return "\x1b[>15u\x1b[?u\x1b[?1004h";
}

std::string terminal_leave_sequence() {
    if (!terminal.kitty_asked) return {};
    return "\x1b[?1004l\x1b[<u";
}

}  // namespace keys
