/*
 * Draws the setup panel and its shared widgets. Every helper that changes colours or the window
 * leaves the panel window in blue on light grey, so callers can write right after. List screens
 * build screen_line vectors, draw them with write_lines and move a highlight over them with
 * pick_line. Entry boxes and dialogs draw over the panel and put the panel window back before
 * returning; the dialog type saves the cells it covers when built and writes them back when
 * destroyed. The unit helpers convert between stored per-second speeds and the values the axis
 * screens show.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/screen.h"
#include "setup/screens.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

namespace setup_screen {

namespace {

// The double box every entry opens, with the window left on the box.
void entry_box(int top, int bottom) {
    double_box(30, top, 50, bottom, red, white, white);
    video::print_at(4, 3, "Enter New Value");
}

// Reads with `prompt` at box position (x, 4) with the cursor shown, then
// puts the panel window back.
template <typename Prompt>
int entry_at(int x, Prompt prompt) {
    video::go_to(x, 4);
    video::show_cursor(true);
    const int result = prompt();
    // The cursor is hidden and the panel window restored before returning, so the caller's next
    // writes land in the panel rather than in the entry box.
    video::show_cursor(false);
    panel_window();
    return result;
}

// The standard dialog box with two lines, over saved cells.
struct dialog {
    // Filled by open_dialog before either line is written, so it holds the cells as they were; the
    // destructor puts them back even when ask returns from inside its loop.
    video::cell saved[dialog_cells];
    dialog(const std::string& line1, const std::string& line2) {
        open_dialog(saved);
        video::print_at(4, 3, "%s", line1.c_str());
        video::print_at(4, 4, "%s", line2.c_str());
    }
    ~dialog() {
        video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
        panel_window();
    }
};

}  // namespace

void panel_window() {
    video::window(panel_left, panel_top, panel_right, panel_bottom);
    video::text_background(light_grey);
    video::text_color(blue);
}

void clear_panel() {
    panel_window();
    video::clear();
}

void panel_box(int top, int bottom) {
    box(panel_left, top, panel_right, bottom, light_grey, black, white, blue);
    panel_window();
}

void write_at(int x, int y, const std::string& text, int background, int color) {
    video::text_background(background);
    video::text_color(color);
    video::print_at(x, y, "%s", text.c_str());
    // Colours go back to the panel's defaults, so a highlighted or coloured write never carries
    // into the next plain one.
    video::text_background(light_grey);
    video::text_color(blue);
}

void list_frame(int top, int bottom, const char* esc_text) {
    clear_panel();
    panel_box(top, bottom);
    write_at(15, 1, esc_text);
}

void write_lines(const std::vector<screen_line>& lines) {
    for (const screen_line& line : lines) write_at(line.x, line.y, line.text);
}

// A label longer than 27 characters is not cut; it pushes the value to the right.
std::string value_line(const std::string& label, float value) { return format("%-27s%s", label.c_str(), prn_val(value)); }

std::string state_line(const std::string& label, const char* state) {
    // The field width makes label plus state 34 columns: a 20-character label with "ON" gives a
    // 14-column field with "ON" at its right end.
    return format("%s%*s", label.c_str(), 34 - static_cast<int>(label.size()), state);
}

pick pick_line(const std::vector<screen_line>& lines, int* current, bool tab_moves) {
    const auto draw = [&lines](int i, int background) { write_at(lines[i].x, lines[i].y, lines[i].text, background); };
    // select_item returns a line index, or one of the item_next_group and item_left marks checked
    // below.
    const int item = select_item(static_cast<int>(lines.size()), current, draw,
                                 [&lines](int i) { return lines[i].topic; }, tab_moves);
    if (item == item_next_group) return pick::next_group;
    if (item == item_left) return pick::leave;
    // Only a chosen line is redrawn on green; the highlighted index stays in *current for the
    // caller.
    draw(item, green);
    return pick::chosen;
}

int enter_value(int top, int bottom, float* value) {
    entry_box(top, bottom);
    return entry_at(8, [value] { return get_value(value); });
}

int enter_label(char* text) {
    entry_box(15, 20);
    return entry_at(10, [text] { return get_string3(text); });
}

bool ask(const std::string& line1, const std::string& line2) {
    dialog d(line1, line2);
    for (;;) {
        // Keys other than Enter, Space and Esc keep the dialog open.
        const int k = get_key();
        if (k == key_enter || k == key_space) return true;
        if (k == key_esc) return false;
    }
}

void tell(const std::string& line1, const std::string& line2) {
    dialog d(line1, line2);
    // The key is read only to close the dialog; which key it was is not used.
    get_key();
}

void speed_warning() { tell("Speed or Speeds Exceed Max Value", "Max Value Will Be Used <Any Key>"); }

bool entry_accepted(float entry, float smallest) {
    // isfinite refuses NaN and infinities, and the strict comparison refuses an entry equal to
    // `smallest`, such as 9e-06 against small_entry.
    if (std::isfinite(entry) && entry > smallest) return true;
    tell("  Too Small To Move The Machine", "  Value Not Changed    <Any Key>");
    return false;
}

speed_cuts enforce_speed_limits(hard_setup* h, soft_setup* s) {
    // Copies are taken before the limits are applied, so each cut shows up as a field that differs
    // afterwards.
    const hard_setup before_h = *h;
    const soft_setup before_s = *s;
    apply_speed_limits(h, s);
    // True when any pair differs; the min_vel fields, which apply_speed_limits recomputes, are not
    // compared.
    auto any_cut = [](std::initializer_list<std::pair<float, float>> pairs) {
        for (auto [before, after] : pairs)
            if (after != before) return true;
        return false;
    };
    speed_cuts cuts;
    cuts.velocity = any_cut({{before_h.vel_x, h->vel_x}, {before_h.vel_y, h->vel_y},
                             {before_h.vel_z, h->vel_z}, {before_h.vel_a, h->vel_a}});
    cuts.homing = any_cut({{before_h.h_spd_x, h->h_spd_x}, {before_h.h_spd_y, h->h_spd_y},
                           {before_h.h_spd_z, h->h_spd_z}, {before_h.h_spd_a, h->h_spd_a}});
    cuts.jog = any_cut({{before_s.fjog_x, s->fjog_x}, {before_s.fjog_y, s->fjog_y},
                        {before_s.fjog_z, s->fjog_z}, {before_s.fjog_a, s->fjog_a},
                        {before_s.sjog_x, s->sjog_x}, {before_s.sjog_y, s->sjog_y},
                        {before_s.sjog_z, s->sjog_z}, {before_s.sjog_a, s->sjog_a}});
    return cuts;
}

axis_settings axis_of(int axis, hard_setup* h, soft_setup* s) {
    switch (axis) {
    // Axes 0 to 2 share the linear units and time setting; any other index, negative ones too,
    // gives the auxiliary axis with its own.
    case 0:
        return {"<X>", s->units, s->time, &h->x_per_step, &h->vel_x, &h->accel_x, &h->back_x,
                &h->h_spd_x, &h->debo_x, &h->len_x, &s->fjog_x, &s->sjog_x, &s->home_x};
    case 1:
        return {"<Y>", s->units, s->time, &h->y_per_step, &h->vel_y, &h->accel_y, &h->back_y,
                &h->h_spd_y, &h->debo_y, &h->len_y, &s->fjog_y, &s->sjog_y, &s->home_y};
    case 2:
        return {"<Z>", s->units, s->time, &h->z_per_step, &h->vel_z, &h->accel_z, &h->back_z,
                &h->h_spd_z, &h->debo_z, &h->len_z, &s->fjog_z, &s->sjog_z, &s->home_z};
    default:
        return {"<Aux>", s->a_units, s->a_time, &h->a_per_step, &h->vel_a, &h->accel_a, &h->back_a,
                &h->h_spd_a, &h->debo_a, &h->len_a, &s->fjog_a, &s->sjog_a, &s->home_a};
    }
}

const char* length_unit(int units) {
    switch (units) {
    // Codes 1, 3 and 4 name their unit; 2 and any unknown code show as millimetres.
    case 1: return "IN";
    case 3: return "DEG";
    case 4: return "RAD";
    default: return "MM";
    }
}

const char* time_unit(int time) { return time == 1 ? "SEC" : "MIN"; }

// Any time other than 1 shows speeds per minute: 3 unit/s with time 2 shows as 180.
float shown_speed(float speed, int time) { return time == 1 ? speed : speed * 60; }

// The inverse of shown_speed: an entry of 180 shown per minute stores 3 unit/s.
float stored_speed(float entry, int time) { return time == 1 ? entry : entry / 60; }

std::string format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    // Output longer than 255 characters is cut by vsnprintf, which always ends the buffer with a
    // terminator.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace setup_screen
