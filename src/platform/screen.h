// The 80 x 25 text screen as video memory, and the console operations that
// work on it: a current window with window-relative positions, text and
// background colours, a cursor, clear, formatted output and save/restore of
// rectangles of cells.
//
// Every cell holds a code page 437 character and an attribute byte
// (background * 16 + foreground, + 128 blink). Cells are word-sized atomics:
// any thread may store into them (the readouts are written during motion)
// while the terminal thread copies them out; nothing here locks, waits or
// allocates. The console state (window, colours, cursor) belongs to the one
// foreground thread; the terminal thread reads only the cursor.
//
// Beside video memory lies a plane of Braille patterns, for a page that
// draws in dots (the toolpath preview): where a pattern is set, the terminal
// shows it instead of the cell's character, in the cell's attribute. It is
// blank until a page sets it, and the page clears it when it leaves.
#pragma once
#include <cstdint>

namespace video {

constexpr int columns = 80;
constexpr int rows = 25;

// A cell as video memory holds it: character in the low byte, attribute in
// the high byte.
using cell = std::uint16_t;
constexpr cell make_cell(unsigned char ch, unsigned char attr) { return static_cast<cell>(ch | attr << 8); }
constexpr unsigned char cell_char(cell c) { return static_cast<unsigned char>(c & 0xFF); }
constexpr unsigned char cell_attr(cell c) { return static_cast<unsigned char>(c >> 8); }

// Number of cells of the rectangle from (left, top) to (right, bottom).
constexpr int area_cells(int left, int top, int right, int bottom) {
    return (right - left + 1) * (bottom - top + 1);
}

// ---- video memory: screen positions, 1-based; cells outside are ignored ----
void poke(int column, int row, unsigned char ch, unsigned char attr);
cell peek(int column, int row);

// ---- the console (foreground thread) ----------------------------------------
// Back to the power-on state: every cell a blank in light grey on black,
// full-screen window, that colour, cursor hidden at (1, 1).
void reset();

// Sets the window to the screen rectangle and puts the cursor at its top-left.
// A rectangle that does not fit the screen is ignored.
void window(int left, int top, int right, int bottom);
void full_window();

void text_color(int color);       // foreground 0..15, + 128 blink
void text_background(int color);  // background 0..7
void text_attr(int attr);         // the whole attribute byte
int text_attribute();

// Cursor position relative to the window; a position outside it is ignored.
void go_to(int x, int y);
int where_x();
int where_y();
void show_cursor(bool visible);

// Fills the window with blanks in the current colours; cursor to (1, 1).
void clear();
// Writes one character at the cursor in the current colours and advances;
// the next character after the right edge goes to the next window row, and
// below the bottom row the window scrolls up. '\n' starts the next row, '\r' returns to
// column 1; every other code is shown as its code page 437 glyph.
void put_char(unsigned char ch);
void put_text(const char* text);
// printf-style output at the cursor; at most 255 characters per call.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same at window position (x, y).
void print_at(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Window, colours and cursor, to put back after a dialog.
struct text_state {
    int left, top, right, bottom;  // window, screen positions
    int attr;                      // current attribute byte
    int x, y;                      // cursor, screen position
    bool cursor_visible;
};
text_state save_state();
void restore_state(const text_state& state);

// Copies the cells of a screen rectangle into `buffer` (area_cells of it)
// and back. A rectangle that does not fit the screen is ignored.
void save_rect(int left, int top, int right, int bottom, cell* buffer);
void restore_rect(int left, int top, int right, int bottom, const cell* buffer);

// ---- the Braille plane ------------------------------------------------------
// A cell of the plane: 0 where the cell shows its character, else
// braille_shown with the 8 dots of the pattern (bits 0..7 = dots 1..8, as
// U+2800 + bits numbers them: dots 1, 2, 3, 7 down the left column, 4, 5, 6,
// 8 down the right one).
using braille = std::uint16_t;
constexpr braille braille_shown = 0x100;
constexpr braille make_braille(std::uint8_t dots) { return static_cast<braille>(braille_shown | dots); }
// Sets the plane at a screen position: 0 shows the character again,
// make_braille(dots) the pattern; outside the screen ignored.
void set_braille(int column, int row, braille pattern);
braille peek_braille(int column, int row);
// Every cell shows its character again.
void clear_braille();

// ---- for the renderer -------------------------------------------------------
// Copies all rows * columns cells, row by row.
void snapshot(cell* out);
// The same for the Braille plane.
void snapshot_braille(braille* out);
// What a terminal without Unicode shows for a pattern: ' ', '.', ':' or '#'
// as more of its dots are set.
char braille_plain(std::uint8_t dots);
struct cursor_info {
    bool visible;
    int column, row;  // screen position, 1-based
};
cursor_info cursor();

}  // namespace video
