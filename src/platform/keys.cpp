#include "platform/keys.h"

#include <curses.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace keys {
namespace {

std::mutex queue_mutex;
std::condition_variable queue_ready;
std::deque<int> queue;
std::atomic<RawKeySink> raw_sink{nullptr};
constexpr int release_bit = 0x80;
std::atomic<bool> key_down[release_bit] = {};

// An Alt-letter arrives as Esc and the letter; a lone Esc is told from it by
// this delay.
constexpr double alt_delay = 0.05;
bool esc_pending = false;
double esc_time = 0;

constexpr int extended = 1000;

int letter_scan_code(int ch) {
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int first_code[] = {16, 30, 44};
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == ch) return first_code[r] + i;
    return 0;
}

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
    return -1;
}

void deliver_console(int code) {
    if (code >= 0) push_console_key(code);
}

}  // namespace

int read_key() {
    std::unique_lock lock(queue_mutex);
    queue_ready.wait(lock, [] { return !queue.empty(); });
    int code = queue.front();
    queue.pop_front();
    return code;
}

bool key_waiting() {
    std::lock_guard lock(queue_mutex);
    return !queue.empty();
}

void push_console_key(int code) {
    {
        std::lock_guard lock(queue_mutex);
        queue.push_back(code);
    }
    queue_ready.notify_one();
}

void clear_console_keys() {
    std::lock_guard lock(queue_mutex);
    queue.clear();
}

void install_raw_sink(RawKeySink sink) { raw_sink.store(sink); }
void remove_raw_sink() { raw_sink.store(nullptr); }

void deliver_raw(int set1_code) {
    // the state first, so that a hook installed meanwhile misses nothing:
    // it either sees the new state or receives the code
    if (set1_code > 0 && set1_code < 256) key_down[set1_code & ~release_bit].store(!(set1_code & release_bit));
    if (RawKeySink sink = raw_sink.load()) sink(set1_code);
}

bool held(int make_code) { return make_code > 0 && make_code < release_bit && key_down[make_code].load(); }

void feed_terminal(int ch, double now) {
    if (esc_pending) {
        esc_pending = false;
        if (ch == 127 || ch == KEY_BACKSPACE || ch == 8) {
            deliver_console(extended + 14);
            return;
        }
        if (int scan = letter_scan_code(ch)) {
            deliver_console(extended + scan);
            return;
        }
        deliver_console(27);
    }
    if (ch == 27) {
        esc_pending = true;
        esc_time = now;
        return;
    }
    deliver_console(curses_key_code(ch));
}

void poll_terminal(double now) {
    if (esc_pending && now - esc_time >= alt_delay) {
        esc_pending = false;
        deliver_console(27);
    }
}

std::string terminal_enter_sequence() { return {}; }
std::string terminal_leave_sequence() { return {}; }

}  // namespace keys
