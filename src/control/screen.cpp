// The control screen: its fixed frames and menus, and the texts that follow
// the records. The numeric readouts are the kernel's (update_display).
#include "control/control.h"
#include "kernel/kernel.h"
#include "utilities/utilities.h"

namespace {

constexpr int black = 0, blue = 1, red = 4, light_grey = 7, white = 15;

// Character codes printed with %c, as arrows in the key menu and the listing frame.
constexpr unsigned char arrow_up = 24, arrow_down = 25, arrow_right = 26, arrow_left = 27;

void colours(int text, int background) {
    video::text_color(text);
    video::text_background(background);
}

// The window is narrowed only for the clear and is then restored, so later print_at calls use
// whole-screen positions.
void fill(int left, int top, int right, int bottom, int background) {
    video::window(left, top, right, bottom);
    video::text_background(background);
    video::clear();
    video::full_window();
}

void menu_bar() {
    fill(1, 1, 40, 1, blue);
    colours(light_grey, blue);
    // The initials are left out here and printed after in white over the gaps, for example "F" at
    // column 3 before "ile" at column 4.
    video::print_at(4, 1, "ile      etup      perator      elp");
    video::text_color(white);
    video::print_at(3, 1, "F");
    video::print_at(12, 1, "S");
    video::print_at(22, 1, "O");
    video::print_at(35, 1, "H");
}

void key_menu() {
    colours(white, black);
    video::print_at(2, 6, "     Menu");
    const unsigned char arrows[] = {arrow_right, arrow_left, arrow_up, arrow_down};
    // The arrows label rows 7 to 10; jog_texts writes what each does at column 11.
    for (int i = 0; i < 4; ++i) video::print_at(2, 7 + i, "<%c>......", arrows[i]);
    const char* const rest[] = {"<PgUp>...",          "<PgDn>...",          "<+>......",
                                "<->......",          "<J>......Jog",       "<I>......Inc",
                                "<F>......Feed Rate", "<Home>...Home",      "<Z>......Adj. Axis",
                                "<E>......Execute",   "<Alt-E>..Line Exe.", "<P>......Program",
                                "<M>......Move",      "<A>......Rot/SW Ax", "<Esc>....Exit"};
    // These fifteen entries run on from row 11 down to row 25.
    for (int i = 0; i < 15; ++i) video::print_at(2, 11 + i, "%s", rest[i]);
}

void mode_columns() {
    colours(white, black);
    // Each label ends where its value starts. "<V>...Const. Contour" covers columns 24 to 43, and
    // GMTtext writes on/off at 44. "<F5>.." ends at 29, and control_text writes the io labels at
    // 30.
    const char* const left[] = {"<V>...Const. Contour", "<F5>..", "<F6>..", "<F7>..", "<F8>.."};
    // "<T>...Tool" ends at column 63, so the tool number goes at 64. "<U>...Units" ends at 64, so
    // the units go at 65.
    const char* const right[] = {"<O>...Coordinate Offset", "<T>...Tool", "<R>...Move", "<U>...Units", "<W>..."};
    for (int i = 0; i < 5; ++i) {
        video::print_at(24, 20 + i, "%s", left[i]);
        video::print_at(54, 20 + i, "%s", right[i]);
    }
}

void boxes() {
    colours(white, black);
    frame(1, 2, 40, 4);    // message line
    frame(41, 2, 80, 19);  // program listing
    video::print_at(42, 10, "%c", arrow_right);
    // The positions box is filled red before its frame is drawn. control_text writes the axis
    // letters there on red.
    fill(24, 6, 40, 14, red);
    colours(white, red);
    frame(24, 6, 40, 14);  // positions
    colours(white, black);
    frame(24, 15, 40, 19);  // speeds
}

// Only 1 counts as on. Both strings are five characters, so each fully overwrites the other.
const char* on_off(int state) { return state == 1 ? "(ON) " : "(OFF)"; }

void jog_texts(const soft_setup* s, const control* ctrl) {
    const char* const plain[] = {"Jog +X", "Jog -X", "Jog +Y", "Jog -Y"};
    const char* const inverted[] = {"Jog +Y", "Jog -Y", "Jog +X", "Jog -X"};
    // With invert_arrows at 1, the right and left arrows jog Y and the up and down arrows jog X.
    const char* const* arrows = s->invert_arrows == 1 ? inverted : plain;
    for (int i = 0; i < 4; ++i) video::print_at(11, 7 + i, "%s", arrows[i]);
    video::print_at(11, 11, "Jog +Z");
    video::print_at(11, 12, "Jog -Z");
    if (s->a_status == 1) {
        video::print_at(11, 13, "Jog +%c", s->a_label);
        video::print_at(11, 14, "Jog -%c", s->a_label);
    } else {
        // "<N/A> " has the six characters of "Jog +A", so it covers an old label.
        video::print_at(11, 13, "<N/A> ");
        video::print_at(11, 14, "<N/A> ");
    }
    const char* const jog_modes[] = {"(Fast)", "(Slow)", "(Inc) "};
    // A jog_type outside 0 to 2 leaves the earlier text on screen.
    if (ctrl->jog_type >= 0 && ctrl->jog_type <= 2) video::print_at(14, 15, "%s", jog_modes[ctrl->jog_type]);
    video::print_at(14, 16, "(%7s)", prn_val(ctrl->jog_inc));
}

}  // namespace

// Clears and draws every fixed part, then the changing texts. control_text alone suffices when
// only the records change.
void control_screen(const soft_setup* software, const pos* pt, const control* ctrl, const gcode_setup* gcode) {
    video::full_window();
    colours(white, black);
    video::clear();
    menu_bar();
    boxes();
    key_menu();
    mode_columns();
    control_text(software, pt, ctrl, gcode);
}

void control_text(const soft_setup* s, const pos* pt, const control* ctrl, const gcode_setup* gcode) {
    video::full_window();
    colours(white, black);
    update_display(s, pt->x_pos, pt->y_pos, pt->z_pos, pt->a_pos, 0, 0, ctrl->frate, 7);
    jog_texts(s, ctrl);
    video::print_at(26, 16, "   FR");
    video::print_at(26, 17, "CurFR");
    video::print_at(26, 18, " %c FR", s->a_label);
    video::print_at(48, 1, "G-Code File: %12s", ctrl->file);
    video::print_at(24, 25, "Machine Configuration: %12s", s->file);
    // padded, so that a shorter new name does not leave letters of the old one
    const char* const labels[] = {s->io1_label, s->io2_label, s->io3_label, s->io4_label};
    // Each label is padded to three characters.
    for (int i = 0; i < 4; ++i) video::print_at(30, 21 + i, "%-3s", labels[i]);
    if (s->a_status == 0) video::print_at(32, 18, "<N/A>  ");
    // From here on, text stands on the red of the positions box: the <N/A> at row 13 and the axis
    // letters in column 27.
    video::text_background(red);
    if (s->a_status == 0) video::print_at(29, 13, "<N/A>     ");
    video::print_at(27, 7, "%c", s->x_label);
    video::print_at(27, 9, "%c", s->y_label);
    video::print_at(27, 11, "%c", s->z_label);
    video::print_at(27, 13, "%c", s->a_label);
    // The same routine is also set as the interpreter's show_modes hook at start-up.
    GMTtext(s, ctrl, gcode);
}

void GMTtext(const soft_setup* s, const control* ctrl, const gcode_setup* gcode) {
    video::full_window();
    colours(white, black);
    video::print_at(44, 20, "%s", on_off(ctrl->cvv));
    const int states[] = {ctrl->M03, ctrl->M07, ctrl->M08, ctrl->M10};
    for (int i = 0; i < 4; ++i) video::print_at(33, 21 + i, "%s", on_off(states[i]));
    const char* const systems[] = {"(M)", "(2)", "(3)", "(4)", "(5)", "(6)", "(7)"};
    // Coordinate system 0 shows "(M)", and 1 to 6 show "(2)" to "(7)". Any other value leaves the
    // old text.
    if (ctrl->cs >= 0 && ctrl->cs <= 6) video::print_at(77, 20, "%s", systems[ctrl->cs]);
    video::print_at(64, 21, "(%2d)", gcode->tnum);
    video::print_at(64, 22, "%s", ctrl->pty == 1 ? "(Abs)" : "(Rel)");
    // Only units 2 shows MM; any other value shows IN.
    video::print_at(65, 23, "%s", s->units == 2 ? "(MM)" : "(IN)");
    const char* const follow[] = {"(Independent)", "(Follow X)   ", "(Follow Y)   ", "(Follow Z)   "};
    // Every follow text is padded to thirteen characters, as is "(N/A)" with its spaces, so a
    // short text never leaves letters of a longer one.
    if (s->a_status != 1)
        video::print_at(60, 24, "%c(N/A)        ", s->a_label);
    else if (s->a_follow >= 0 && s->a_follow <= 3)
        video::print_at(60, 24, "%c%s", s->a_label, follow[s->a_follow]);
}
