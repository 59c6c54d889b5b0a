/*
 * Keeps one screen_state holding video memory and the Braille plane as relaxed atomic cells, plus
 * the console's window, attribute and cursor. Cell functions take 1-based screen positions and
 * ignore or blank anything off screen. Console functions go through the window: window() sets it
 * and homes the cursor, put_char writes at the cursor and wraps or scrolls through new_line, and
 * print formats into a fixed buffer for put_text. The cursor is kept as a screen position, and
 * go_to, where_x and where_y convert it.
 */
#include "platform/screen.h"

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>

namespace video {
namespace {

constexpr unsigned char normal_attr = 0x07;  // light grey on black

// The whole screen: video memory and the console's state. One instance.
struct screen_state {
    std::atomic<cell> cells[rows][columns];
    std::atomic<braille> patterns[rows][columns];  // the Braille plane
    // Inclusive screen positions; only window() changes them, and only to a rectangle that fits()
    // accepts.
    int left = 1, top = 1, right = columns, bottom = rows;  // window
    int attr = normal_attr;
    // x may stand at right + 1 after the last cell of a row was written, until the next character
    // wraps.
    std::atomic<int> x{1}, y{1};  // cursor, screen position
    std::atomic<bool> cursor_visible{false};
};
screen_state state;

bool on_screen(int column, int row) { return column >= 1 && column <= columns && row >= 1 && row <= rows; }

bool fits(int left, int top, int right, int bottom) {
    // Both corners must be on screen and in order: (10, 5, 9, 5) fails because left exceeds right.
    return on_screen(left, top) && on_screen(right, bottom) && left <= right && top <= bottom;
}

void store(int column, int row, cell c) { state.cells[row - 1][column - 1].store(c, std::memory_order_relaxed); }
cell load(int column, int row) { return state.cells[row - 1][column - 1].load(std::memory_order_relaxed); }

void fill_row(int row, int left, int right, cell c) {
    for (int col = left; col <= right; ++col) store(col, row, c);
}

void scroll_window_up() {
    // Rows go top to bottom, so each row is copied from the one below before that row is
    // overwritten; cells outside the window's columns stay put.
    for (int row = state.top; row < state.bottom; ++row)
        for (int col = state.left; col <= state.right; ++col) store(col, row, load(col, row + 1));
    fill_row(state.bottom, state.left, state.right, make_cell(' ', static_cast<unsigned char>(state.attr)));
}

void new_line() {
    state.x = state.left;
    // At the bottom row the cursor stays where it is and the window scrolls instead.
    if (state.y < state.bottom)
        state.y = state.y + 1;
    else
        scroll_window_up();
}

void print_args(const char* format, va_list args) {
    char text[256];
    // Output longer than 255 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    put_text(text);
}

}  // namespace

void poke(int column, int row, unsigned char ch, unsigned char attr) {
    if (on_screen(column, row)) store(column, row, make_cell(ch, attr));
}

// An off-screen position reads as a blank in light grey instead of indexing outside the array.
cell peek(int column, int row) { return on_screen(column, row) ? load(column, row) : make_cell(' ', normal_attr); }

void reset() {
    state.attr = normal_attr;
    for (int row = 1; row <= rows; ++row) fill_row(row, 1, columns, make_cell(' ', normal_attr));
    clear_braille();
    full_window();
    state.cursor_visible = false;
}

void window(int left, int top, int right, int bottom) {
    if (!fits(left, top, right, bottom)) return;
    state.left = left, state.top = top, state.right = right, state.bottom = bottom;
    state.x = left, state.y = top;
}

void full_window() { window(1, 1, columns, rows); }

// Keeps background bits 4..6 and takes foreground and blink from color: attr 0x17 with color 0x8E
// gives 0x10 | 0x8E = 0x9E.
void text_color(int color) { state.attr = (state.attr & 0x70) | (color & 0x8F); }
// Keeps foreground and blink and puts the low three bits of color into bits 4..6: color 9 becomes
// 1, shifted to 0x10.
void text_background(int color) { state.attr = (state.attr & 0x8F) | (color & 0x07) << 4; }
void text_attr(int attr) { state.attr = attr & 0xFF; }
int text_attribute() { return state.attr; }

void go_to(int x, int y) {
    // Window-relative to screen position: with the window's left at 11, x = 3 is column 13;
    // anything beyond the window leaves the cursor where it was.
    int column = state.left + x - 1, row = state.top + y - 1;
    if (x < 1 || y < 1 || column > state.right || row > state.bottom) return;
    state.x = column, state.y = row;
}

// With a wrap pending this is the window width plus one.
int where_x() { return state.x - state.left + 1; }
int where_y() { return state.y - state.top + 1; }
void show_cursor(bool visible) { state.cursor_visible = visible; }

void clear() {
    for (int row = state.top; row <= state.bottom; ++row)
        fill_row(row, state.left, state.right, make_cell(' ', static_cast<unsigned char>(state.attr)));
    state.x = state.left, state.y = state.top;
}

void put_char(unsigned char ch) {
    if (ch == '\n') return new_line();
    if (ch == '\r') {
        state.x = state.left;
        return;
    }
    // the wrap waits for the next character, so that filling the last cell
    // of the window does not scroll it
    if (state.x > state.right) new_line();
    store(state.x, state.y, make_cell(ch, static_cast<unsigned char>(state.attr)));
    state.x = state.x + 1;
}

void put_text(const char* text) {
    while (*text) put_char(static_cast<unsigned char>(*text++));
}

void print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_args(format, args);
    va_end(args);
}

void print_at(int x, int y, const char* format, ...) {
    // A position outside the window is ignored, so the text then goes where the cursor already
    // stood.
    go_to(x, y);
    va_list args;
    va_start(args, format);
    print_args(format, args);
    va_end(args);
}

text_state save_state() {
    return {state.left, state.top, state.right, state.bottom, state.attr, state.x, state.y, state.cursor_visible};
}

void restore_state(const text_state& saved) {
    // window() homes the cursor, so the saved position is written back after it.
    window(saved.left, saved.top, saved.right, saved.bottom);
    state.attr = saved.attr;
    state.x = saved.x, state.y = saved.y;
    state.cursor_visible = saved.cursor_visible;
}

void save_rect(int left, int top, int right, int bottom, cell* buffer) {
    if (!fits(left, top, right, bottom)) return;
    // buffer is filled row by row and needs area_cells entries: (1, 1, 10, 3) takes 30.
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) *buffer++ = load(col, row);
}

void restore_rect(int left, int top, int right, int bottom, const cell* buffer) {
    if (!fits(left, top, right, bottom)) return;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) store(col, row, *buffer++);
}

void snapshot(cell* out) {
    // out must hold rows * columns = 2000 cells.
    for (int row = 1; row <= rows; ++row)
        for (int col = 1; col <= columns; ++col) *out++ = load(col, row);
}

void set_braille(int column, int row, braille pattern) {
    if (on_screen(column, row)) state.patterns[row - 1][column - 1].store(pattern, std::memory_order_relaxed);
}

braille peek_braille(int column, int row) {
    return on_screen(column, row) ? state.patterns[row - 1][column - 1].load(std::memory_order_relaxed) : 0;
}

void clear_braille() {
    for (auto& row : state.patterns)
        for (auto& pattern : row) pattern.store(0, std::memory_order_relaxed);
}

void snapshot_braille(braille* out) {
    for (const auto& row : state.patterns)
        for (const auto& pattern : row) *out++ = pattern.load(std::memory_order_relaxed);
}

char braille_plain(std::uint8_t dots) {
    // No dots give ' ', 1 or 2 give '.', 3 to 5 give ':' and 6 to 8 give '#'; dots 0x0F has 4 set
    // and gives ':'.
    const int set = std::popcount(dots);
    return set == 0 ? ' ' : set <= 2 ? '.' : set <= 5 ? ':' : '#';
}

cursor_info cursor() { return {state.cursor_visible, state.x, state.y}; }

}  // namespace video
