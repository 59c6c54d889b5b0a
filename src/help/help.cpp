#include "help/help.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int page_lines = 10;    // rows of the text window
constexpr int page_columns = 56;  // columns of the text window

// The topic being shown. Its text is read each time a topic is opened.
struct help_state {
    std::string text;
    int length;  // characters in `text`
};
help_state viewer;

// Window rows a line of `length` characters takes.
int rows_of(int length) { return length <= page_columns ? 1 : (length + page_columns - 1) / page_columns; }

// Shows up to ten lines from `start` (a line feed or the beginning of the
// text); a line longer than the window continues on the next row, and a
// line that no longer fits waits for the next page. Returns the position
// after the last shown line.
int show_page(int start) {
    video::clear();
    int at = start, row = 1;
    for (int line = 0; line < page_lines && at < viewer.length; ++line) {
        int begin = viewer.text[at] == '\n' ? at + 1 : at;
        int end = begin;
        while (end < viewer.length && viewer.text[end] != '\n') ++end;
        int rows = rows_of(end - begin);
        if (line > 0 && row + rows - 1 > page_lines) break;
        video::go_to(1, row);
        for (int i = begin; i < end && i - begin < page_lines * page_columns; ++i) {
            unsigned char ch = static_cast<unsigned char>(viewer.text[i]);
            video::put_char(ch == '\t' ? ' ' : ch);
        }
        row += rows;
        at = end;
    }
    return at;
}

int previous_line(int start) {
    for (int i = start - 1; i >= 0; --i)
        if (viewer.text[i] == '\n') return i;
    return 0;
}

int next_line(int start) {
    for (int i = start + 1; i < viewer.length; ++i)
        if (viewer.text[i] == '\n') return i;
    return start;
}

void draw_frame() {
    video::window(11, 6, 70, 20);
    video::text_background(4);
    video::text_color(15);
    video::clear();
    video::print_at(24, 1, "<Esc> To Exit");
    box(11, 7, 70, 20, 4, 0, 15, 15);
    video::print_at(22, 1, ",  , PgUp, or PgDn");
    video::print_at(21, 1, "%c", 24);
    video::print_at(24, 1, "%c", 25);
    video::window(13, 9, 68, 18);
}

}  // namespace

void help(int index) {
    if (!read_help_topic(index, &viewer.text)) return;
    viewer.length = static_cast<int>(viewer.text.size());
    video::text_state state = video::save_state();
    video::cell saved[video::area_cells(11, 6, 70, 20)];
    video::save_rect(11, 6, 70, 20, saved);
    draw_frame();

    int start = 0;
    for (;;) {
        int after = show_page(start);
        int k = get_key();
        if (k == key_esc) break;
        if (k == key_up) start = previous_line(start);
        if (k == key_pgup)
            for (int i = 0; i < page_lines; ++i) start = previous_line(start);
        if (k == key_down && after < viewer.length) start = next_line(start);
        if (k == key_pgdn && after < viewer.length) start = after;
    }

    video::restore_rect(11, 6, 70, 20, saved);
    video::restore_state(state);
}
