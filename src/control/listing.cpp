// The program listing of the right panel and the program-control box. The
// listing follows the runner's file positions: the next line to run stands
// at row 10, six lines before it above, seven after it below. It changes
// only by one-row scrolls and by a redraw from the top, so every move of
// `fpos1` goes through one of these operations.
#include <cstdio>
#include <string>

#include "control/control.h"
#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "utilities/utilities.h"

namespace {

constexpr int left = 43, right = 78, width = right - left + 1;
constexpr int first_row = 4, current_row = 10, last_row = 17;
constexpr int white = 15, black = 0;
constexpr unsigned char arrow_up = 24, arrow_down = 25;

// Reads one line from `f` up to its line end (consumed), the end of the
// file or offset `limit`, keeping its first `width` characters. A line of
// any length is one row; a CR before the line end is part of the line end.
// False when the file was already at its end.
bool read_line(std::FILE* f, std::string* text, long limit = -1) {
    text->clear();
    int ch = EOF;
    bool any = false;
    while ((limit < 0 || std::ftell(f) < limit) && (ch = std::getc(f)) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (text->size() <= size_t(width)) text->push_back(char(ch));
    }
    if (!text->empty() && text->back() == '\r' && ch == '\n') text->pop_back();
    if (text->size() > size_t(width)) text->resize(width);
    return any;
}

// Writes a listed line at `row` cell by cell, so that any byte shows.
void show_line(int row, const std::string& text) {
    const unsigned char attr = black * 16 + white;
    for (size_t i = 0; i < text.size(); ++i) video::poke(left + int(i), row, static_cast<unsigned char>(text[i]), attr);
}

void move_rows(int from_top, int from_bottom, int to_top) {
    video::cell rows[width * (last_row - first_row + 1)];
    video::save_rect(left, from_top, right, from_bottom, rows);
    video::restore_rect(left, to_top, right, to_top + from_bottom - from_top, rows);
}

// Lists 8 lines from `fpos1` at rows 10..17 (blank where the file ends)
// and sets `fpos2` after them.
void list_current_and_next(const console_state* c) {
    std::FILE* f = runner.ifp;
    std::fseek(f, runner.fpos1, SEEK_SET);
    std::string text;
    for (int row = current_row; row <= last_row; ++row) {
        video::restore_rect(left, row, right, row, c->buffer3);
        if (read_line(f, &text)) show_line(row, text);
    }
    runner.fpos2 = std::ftell(f);
    std::fseek(f, runner.fpos1, SEEK_SET);
}

}  // namespace

void no_program_box() { report_in_box("", "        No Program Loaded"); }

namespace {

// The start of the line after the current one, where the file then
// stands; -1 at the end of the file (also when nothing but its line end is
// left). After a stop in mid-move the current line is the one whose motion
// is owed, which the file may have passed already.
long next_line_start() {
    std::FILE* f = runner.ifp;
    if (runner.line_owed) std::fseek(f, runner.fpos1, SEEK_SET);
    int ch;
    do ch = std::getc(f);
    while (ch != '\n' && ch != EOF);
    if (ch == EOF || (ch = std::getc(f)) == EOF) return -1;
    std::ungetc(ch, f);
    return std::ftell(f);
}

// Past the current line. At the end of the file the listing stays. The
// rest a stopped line still owed is not cut, and the operator is told.
void skip_forward(const console_state* c) {
    std::FILE* f = runner.ifp;
    const long at = std::ftell(f);
    const long next = next_line_start();
    if (next < 0) {
        message("End Of Program");
        std::fseek(f, runner.line_owed ? at : runner.fpos1, SEEK_SET);
        return;
    }
    scroll_listing_up(c);
    runner.fpos1 = next;
    runner.line_owed = false;
    message(motion_owed() ? "Skipped, Rest Of Line Not Cut" : "Skipped Forward");
    forget_interrupted_motion();
    runner.goloop = 0;
}

// Back to the start of the line before the current one (or to the start
// of the current line when a run stopped inside it).
void skip_back(const console_state* c) {
    std::FILE* f = runner.ifp;
    // a line whose motion is owed is the line the run stopped inside
    if (runner.line_owed) std::fseek(f, runner.fpos1 + 1, SEEK_SET);
    const long place_holder = std::ftell(f);
    if (place_holder == 0) {
        message("Beginning Of Program");
        return;
    }
    const long old_fpos1 = runner.fpos1;
    std::fseek(f, 0, SEEK_SET);
    long starts[7] = {};  // the starts of the last seven lines read, a ring
    int counted = 0;
    std::string text;
    while (std::ftell(f) != place_holder) {
        starts[counted % 7] = runner.fpos1 = std::ftell(f);
        ++counted;
        if (!read_line(f, &text, place_holder)) break;
    }
    if (runner.fpos1 != old_fpos1) {
        scroll_listing_down(c);
        if (counted >= 7) {
            // the line six lines before the new current one goes on top
            std::fseek(f, starts[(counted - 7) % 7], SEEK_SET);
            read_line(f, &text);
            show_line(first_row, text);
        }
    }
    list_current_and_next(c);
    runner.line_owed = false;
    forget_interrupted_motion();
    message("Skipped Back");
    runner.goloop = 0;
}

// The ending call of R; the interpreter forgets the program's run.
void rewind_and_reset(console_state* c) {
    forget_interrupted_motion();
    do_gcode(&c->hardware, &c->software, &c->gcode, &c->ctrl, &c->world, 'M', 30);
    rewind_program();
    list_program_start();
    runner.goloop = 0;
}

}  // namespace

void list_program_at(const console_state* c, long offset) {
    std::FILE* f = runner.ifp;
    const long at = std::ftell(f);
    constexpr int above = current_row - first_row;
    long starts[above] = {};  // the starts of the last lines before `offset`, a ring
    int counted = 0;
    std::string text;
    std::fseek(f, 0, SEEK_SET);
    while (std::ftell(f) < offset) {
        starts[counted % above] = std::ftell(f);
        ++counted;
        if (!read_line(f, &text, offset)) break;
    }
    for (int row = first_row; row < current_row; ++row) {
        video::restore_rect(left, row, right, row, c->buffer3);
        const int line = counted - (current_row - row);
        if (line < 0) continue;
        std::fseek(f, starts[line % above], SEEK_SET);
        read_line(f, &text, offset);
        show_line(row, text);
    }
    runner.fpos1 = offset;
    list_current_and_next(c);
    std::fseek(f, at, SEEK_SET);
}

void list_from_start() {
    video::window(left, 3, right, 18);
    video::text_color(white);
    video::text_background(black);
    video::clear();
    video::full_window();
    std::FILE* f = runner.ifp;
    const long at = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::string text;
    for (int row = current_row; row <= last_row && read_line(f, &text); ++row) show_line(row, text);
    runner.fpos2 = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
}

void list_program_start() {
    list_from_start();
    message("Program Start");
}

void scroll_listing_up(const console_state* c) {
    move_rows(first_row + 1, last_row, first_row);
    video::restore_rect(left, last_row, right, last_row, c->buffer3);
    std::FILE* f = runner.ifp;
    const long at = std::ftell(f);
    std::fseek(f, runner.fpos2, SEEK_SET);
    std::string text;
    if (read_line(f, &text)) show_line(last_row, text);
    runner.fpos2 = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
}

void scroll_listing_down(const console_state* c) {
    move_rows(first_row, last_row - 1, first_row + 1);
    video::restore_rect(left, first_row, right, first_row, c->buffer3);
}

void program_control(console_state* c) {
    if (!program_open()) return no_program_box();
    video::cell saved[dialog_cells];
    open_dialog(saved);
    video::print_at(5, 1, "Program Control <Esc> To Exit");
    video::print_at(4, 3, "<%c> Skip Forward   <%c> Skip Back", arrow_down, arrow_up);
    video::print_at(4, 4, "<R> Rewind And Reset Program");
    video::full_window();
    for (int k = get_key(); k != key_esc; k = get_key()) {
        if (k == key_down || k == 'P') skip_forward(c);
        if (k == key_up || k == 'H') skip_back(c);
        if (k == 'R' || k == 'r') rewind_and_reset(c);
    }
    close_dialog(saved);
}
