/*
 * Draws framed text-mode boxes from code page 437 line characters. box and double_box clear a
 * window in a background colour and frame it one cell inside its edges, leaving that window and
 * the text colour set for the caller's prints. frame draws a bare single-line rectangle in the
 * current window and colour. open_dialog saves the fixed dialog area before drawing its box, and
 * close_dialog restores it, so the two go in pairs around a dialog.
 */
#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

// Code page 437 frame characters.
struct frame_chars {
    unsigned char top_left, horizontal, top_right, vertical, bottom_left, bottom_right;
};
constexpr frame_chars single_line{218, 196, 191, 179, 192, 217};
constexpr frame_chars double_line{201, 205, 187, 186, 200, 188};

void put_at(int x, int y, unsigned char ch, int color) {
    video::text_color(color);
    video::go_to(x, y);
    video::put_char(ch);
}

// Fills the window in `color` and draws the frame one cell inside its edges;
// the top and left edges in `line`, the bottom and right edges in `shadow`.
void framed_window(int x1, int y1, int x2, int y2, int color, const frame_chars& f, int line, int shadow) {
    video::window(x1, y1, x2, y2);
    video::text_background(color);
    video::clear();
    // With window columns counted from 1, column w lies one cell inside the right edge: x1 28 and
    // x2 53 give w 25 of 26 columns.
    const int w = x2 - x1, h = y2 - y1;
    put_at(2, 2, f.top_left, line);
    for (int x = 3; x < w; ++x) put_at(x, 2, f.horizontal, line);
    // The top-right corner takes the shadow colour and the bottom-left corner takes the line
    // colour.
    put_at(w, 2, f.top_right, shadow);
    for (int y = 3; y < h; ++y) {
        put_at(2, y, f.vertical, line);
        put_at(w, y, f.vertical, shadow);
    }
    put_at(2, h, f.bottom_left, line);
    for (int x = 3; x < w; ++x) put_at(x, h, f.horizontal, shadow);
    put_at(w, h, f.bottom_right, shadow);
}

}  // namespace

void box(int x1, int y1, int x2, int y2, int color, int line, int shadow, int text) {
    framed_window(x1, y1, x2, y2, color, single_line, line, shadow);
    video::text_color(text);
}

void double_box(int x1, int y1, int x2, int y2, int color, int line, int text) {
    framed_window(x1, y1, x2, y2, color, double_line, line, line);
    video::text_color(text);
}

// Draws on the given cells themselves, in the current window and text colour. The corners go
// first, and the loops fill only the cells between them.
void frame(int left, int top, int right, int bottom) {
    auto put = [](int x, int y, unsigned char ch) {
        video::go_to(x, y);
        video::put_char(ch);
    };
    const frame_chars& f = single_line;
    put(left, top, f.top_left);
    put(right, top, f.top_right);
    put(left, bottom, f.bottom_left);
    put(right, bottom, f.bottom_right);
    for (int x = left + 1; x < right; ++x) put(x, top, f.horizontal), put(x, bottom, f.horizontal);
    for (int y = top + 1; y < bottom; ++y) put(left, y, f.vertical), put(right, y, f.vertical);
}

void dialog_box() { box(dialog_left, dialog_top, dialog_right, dialog_bottom, 4, 0, 15, 15); }

void open_dialog(video::cell* saved) {
    video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    dialog_box();
}

// full_window undoes the window that dialog_box left set on the dialog area.
void close_dialog(const video::cell* saved) {
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::full_window();
}
