#include "platform/terminal.h"

// before curses.h, whose clear() macro would rename video::clear
#include "platform/screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/keys.h"
#include "platform/tick.h"

namespace terminal {
namespace {

constexpr int frame_ms = 20;  // 50 renders a second at most, and the key feed's poll period

// Code page 437 as Unicode, 32 codes a row. Code 0 shows as a blank.
constexpr wchar_t cp437[257] =
    L" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    L" !\"#$%&'()*+,-./0123456789:;<=>?"
    L"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    L"`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    L"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    L"áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    L"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    L"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";

// What a terminal without UTF-8 shows instead of a code page 437 glyph.
wchar_t ascii_twin(unsigned char ch) {
    switch (ch) {
    case 24: case 30: return '^';
    case 25: case 31: return 'v';
    case 26: case 16: return '>';
    case 27: case 17: return '<';
    case 179: case 186: return '|';
    case 196: case 205: return '-';
    case 176: case 177: case 178: case 219: case 220: case 221: case 222: case 223: return '#';
    default: break;
    }
    if (ch >= 180 && ch <= 218) return '+';
    if (ch >= 32 && ch < 127) return ch;
    return ch == 0 ? ' ' : '?';
}

// Curses colour numbers of the 8 base text colours (black, blue, green,
// cyan, red, magenta, brown, light grey); bright ones add 8 when the
// terminal has 16 colours.
constexpr short curses_base[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct terminal_state {
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> end{false};
    std::atomic<void (*)()> end_handler{nullptr};
    bool started = false;
    bool lost = false;       // the terminal went away: read and draw no more
    bool utf8 = false;
    bool colors = false;
    int color_count = 8;     // 8 or 16 foreground colours in the pairs
    int wake_fd = -1;        // eventfd: show now, or stop
    int signal_fd = -1;
    sigset_t handled;
    video::cell shown[video::rows][video::columns];   // what the terminal shows
    video::cell latest[video::rows][video::columns];  // the screen as last copied
    video::braille shown_braille[video::rows][video::columns];  // the same for the Braille plane
    video::braille latest_braille[video::rows][video::columns];
    bool shown_valid = false;                           // false: draw every cell
    video::cursor_info shown_cursor{};
    int small_rows = 0, small_cols = 0;                 // size the enlarge request was drawn for
};
terminal_state term;

void write_raw(const std::string& sequence) {
    if (sequence.empty()) return;
    std::fputs(sequence.c_str(), stdout);
    std::fflush(stdout);
}

// Colour pair and attributes for a text attribute byte.
void curses_look(unsigned char attr, attr_t* a, short* pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    *a = (attr & 0x80) ? A_BLINK : A_NORMAL;
    *pair = 0;
    if (!term.colors) {
        if (bg != 0) *a |= A_REVERSE;
        if (fg >= 8) *a |= A_BOLD;
        return;
    }
    if (term.color_count == 8 && fg >= 8) {
        *a |= A_BOLD;
        fg -= 8;
    }
    *pair = static_cast<short>(bg * term.color_count + fg);
}

void init_colors() {
    if (!has_colors() || start_color() == ERR) return;
    term.color_count = (COLORS >= 16 && COLOR_PAIRS > 16 * 8) ? 16 : 8;
    if (COLOR_PAIRS < 8 * term.color_count) return;
    term.colors = true;
    auto color = [](int c) { return static_cast<short>(curses_base[c & 7] + (c >= 8 ? 8 : 0)); };
    // pair 0 is black on black like the others: attribute 0x00
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < term.color_count; ++fg)
            if (bg || fg) init_pair(static_cast<short>(bg * term.color_count + fg), color(fg), color(bg));
}

// What the terminal shows in a cell: its Braille pattern where one is set,
// else its character.
wchar_t glyph_of(video::cell c, video::braille b) {
    if (b & video::braille_shown) {
        const auto dots = static_cast<std::uint8_t>(b & 0xFF);
        return term.utf8 ? static_cast<wchar_t>(0x2800 + dots) : video::braille_plain(dots);
    }
    const unsigned char ch = video::cell_char(c);
    return term.utf8 ? cp437[ch] : ascii_twin(ch);
}

void draw_cell(int row, int col, video::cell c, video::braille b) {
    wchar_t glyph[2] = {glyph_of(c, b), 0};
    attr_t a;
    short pair;
    curses_look(video::cell_attr(c), &a, &pair);
    cchar_t cc;
    setcchar(&cc, glyph, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

void draw_enlarge_request(int h, int w) {
    if (term.small_rows == h && term.small_cols == w) return;
    term.small_rows = h, term.small_cols = w;
    term.shown_valid = false;
    attr_t a;
    short pair;
    curses_look(0x0F, &a, &pair);
    bkgdset(static_cast<chtype>(COLOR_PAIR(pair)));
    erase();
    char line[80];
    std::snprintf(line, sizeof line, "Quillon needs a terminal of 80 x 25; this one is %d x %d.", w, h);
    attr_set(a, pair, nullptr);
    mvaddnstr(0, 0, line, w);
    mvaddnstr(1, 0, "Please enlarge it.", w);
    curs_set(0);
    refresh();
}

// Copies the changed cells and the cursor to the terminal.
void render() {
    if (term.lost) return;
    int h, w;
    getmaxyx(stdscr, h, w);
    if (h < video::rows || w < video::columns) return draw_enlarge_request(h, w);
    term.small_rows = term.small_cols = 0;

    auto& now = term.latest;
    auto& dots = term.latest_braille;
    video::snapshot(&now[0][0]);
    video::snapshot_braille(&dots[0][0]);
    bool changed = !term.shown_valid;
    for (int r = 0; r < video::rows; ++r)
        for (int c = 0; c < video::columns; ++c)
            if (!term.shown_valid || now[r][c] != term.shown[r][c] || dots[r][c] != term.shown_braille[r][c]) {
                draw_cell(r, c, now[r][c], dots[r][c]);
                term.shown[r][c] = now[r][c];
                term.shown_braille[r][c] = dots[r][c];
                changed = true;
            }
    term.shown_valid = true;
    video::cursor_info cursor = video::cursor();
    int column = cursor.column > video::columns ? video::columns : cursor.column;
    if (!changed && cursor.visible == term.shown_cursor.visible && column == term.shown_cursor.column &&
        cursor.row == term.shown_cursor.row)
        return;
    curs_set(cursor.visible ? 1 : 0);
    move(cursor.row - 1, column - 1);
    refresh();
    term.shown_cursor = {cursor.visible, column, cursor.row};
}

void follow_resize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    resize_term(size.ws_row, size.ws_col);
    term.shown_valid = false;
    term.small_rows = term.small_cols = 0;
    clearok(curscr, TRUE);
}

// Gives the terminal back: the key protocol off, curses ended.
void restore_terminal() {
    if (!term.lost) write_raw(keys::terminal_leave_sequence());
    curs_set(1);
    endwin();
}

// The first request to end lets the console leave as after a confirmed exit;
// an Esc wakes it wherever it waits. A second SIGTERM, SIGINT or SIGQUIT (the
// console did not get out) ends the program at once. A closed terminal comes
// as SIGHUP and as a hang-up on input together: it only ever asks.
void request_end(int signal_number, double now) {
    bool repeated = term.end.exchange(true);
    if (repeated && signal_number != SIGHUP) {
        restore_terminal();
        _exit(128 + signal_number);
    }
    if (repeated) return;
    if (void (*handler)() = term.end_handler.load()) handler();
    keys::feed_terminal(27, now);
}

// `keyboard_signals`: whether SIGINT and SIGQUIT ask to end, or were typed
// into another program that had the terminal.
void read_signals(double now, bool keyboard_signals = true) {
    signalfd_siginfo info;
    while (read(term.signal_fd, &info, sizeof info) == sizeof info) {
        const int signal_number = static_cast<int>(info.ssi_signo);
        if (signal_number == SIGWINCH)
            follow_resize();
        else if (keyboard_signals || (signal_number != SIGINT && signal_number != SIGQUIT))
            request_end(signal_number, now);
    }
}

void read_input(double now) {
    for (int ch = getch(); ch != ERR; ch = getch()) keys::feed_terminal(ch, now);
}

void terminal_gone(double now) {
    term.lost = true;
    request_end(SIGHUP, now);
}

void run() {
    // a key (above all a jog key's release) must not wait for a busy
    // program beside us; the step loop still comes first
    run_as_key_reader();
    while (term.running) {
        pollfd fds[3] = {{term.wake_fd, POLLIN, 0}, {term.signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        poll(fds, term.lost ? 2 : 3, frame_ms);
        double now = keys::key_clock();
        if (fds[0].revents & POLLIN) {
            eventfd_t count;
            eventfd_read(term.wake_fd, &count);
        }
        if (fds[1].revents & POLLIN) read_signals(now);
        if (!term.lost && (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)))
            terminal_gone(now);
        else if (!term.lost && (fds[2].revents & POLLIN))
            read_input(now);
        keys::poll_terminal(now);
        render();
    }
}

// Shows the screen in UTF-8 when the locale allows, falling back to the
// C.UTF-8 locale; only the character type is touched, so that numbers are
// still read and written with a decimal point.
bool choose_utf8() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
    return std::setlocale(LC_CTYPE, "C.UTF-8") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace

void hold_signals() {
    sigemptyset(&term.handled);
    for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH}) sigaddset(&term.handled, s);
    pthread_sigmask(SIG_BLOCK, &term.handled, nullptr);
}

bool start(std::string* error) {
    if (term.started) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *error = "standard input and output must be a terminal";
        return false;
    }
    term.utf8 = choose_utf8();
    set_escdelay(25);
    if (!newterm(nullptr, stdout, stdin)) {
        *error = "cannot use this terminal (is TERM set?)";
        return false;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    curs_set(0);
    init_colors();
    write_raw(keys::terminal_enter_sequence());

    hold_signals();
    term.signal_fd = signalfd(-1, &term.handled, SFD_NONBLOCK | SFD_CLOEXEC);
    term.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    term.shown_valid = false;
    term.started = true;
    term.running = true;
    term.thread = std::thread(run);
    return true;
}

void stop() {
    if (!term.started) return;
    term.running = false;
    eventfd_write(term.wake_fd, 1);
    term.thread.join();
    restore_terminal();
    close(term.signal_fd);
    close(term.wake_fd);
    term.signal_fd = term.wake_fd = -1;
    term.started = false;
}

void suspend() {
    if (!term.started || !term.running) return;
    term.running = false;
    eventfd_write(term.wake_fd, 1);
    term.thread.join();
    restore_terminal();
}

void resume() {
    if (!term.started || term.running) return;
    write_raw(keys::terminal_enter_sequence());
    read_signals(keys::key_clock(), false);
    follow_resize();
    term.shown_valid = false;
    term.shown_cursor = {};
    // the other program drew over everything curses believes is shown
    clearok(curscr, TRUE);
    refresh();
    term.running = true;
    term.thread = std::thread(run);
}

void show_now() {
    if (term.started) eventfd_write(term.wake_fd, 1);
}

bool end_requested() { return term.end; }

void set_end_handler(void (*handler)()) { term.end_handler.store(handler); }

}  // namespace terminal
