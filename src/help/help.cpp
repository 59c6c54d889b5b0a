#include "help/help.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/screen.h"
#include "utilities/utilities.h"

namespace {

constexpr int page_lines = 10;    // rows of the text window
constexpr int page_columns = 56;  // columns of the text window
constexpr int word_size = 60;     // a word of the file while the marker is searched, terminator included

// The topic being shown. Its text is read each time a topic is opened; a
// topic longer than the buffer is cut, never overrun.
struct help_state {
    char text[16384];
    int length;  // characters in `text`
};
help_state viewer;

// Reads blank-separated words until one equals `marker` and leaves the file
// at the character that ended it. A word longer than the word buffer can
// never be a marker: its rest is skipped. False at the end of the file.
bool find_marker(std::FILE* file, const char* marker) {
    char word[word_size];
    int ch = std::getc(file);
    for (;;) {
        while (ch != EOF && std::isspace(ch)) ch = std::getc(file);
        if (ch == EOF) return false;
        int n = 0;
        bool too_long = false;
        for (; ch != EOF && !std::isspace(ch); ch = std::getc(file)) {
            if (n < word_size - 1)
                word[n++] = static_cast<char>(ch);
            else
                too_long = true;
        }
        word[n] = '\0';
        if (!too_long && std::strcmp(word, marker) == 0) {
            if (ch != EOF) std::ungetc(ch, file);
            return true;
        }
    }
}

// Reads the topic text up to '|' or the end of the file into the viewer,
// without its trailing blank lines. False when the file or topic is missing.
bool read_topic(int index) {
    std::FILE* file = std::fopen("help.hlp", "r");
    if (!file) return false;
    char marker[20];
    std::snprintf(marker, sizeof marker, "HelpTopic%d", index);
    bool found = find_marker(file, marker);
    viewer.length = 0;
    if (found)
        for (int ch = std::getc(file); ch != EOF && ch != '|' && viewer.length < int(sizeof viewer.text) - 1;
             ch = std::getc(file))
            if (ch != '\r') viewer.text[viewer.length++] = static_cast<char>(ch);
    std::fclose(file);
    while (viewer.length > 0 && std::isspace(static_cast<unsigned char>(viewer.text[viewer.length - 1])))
        --viewer.length;
    viewer.text[viewer.length] = '\0';
    return found;
}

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
    if (!read_topic(index)) return;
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
