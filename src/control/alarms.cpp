// The message line and the emergency-stop box.
#include "control/control.h"
#include "utilities/utilities.h"

void message(const char* msg) {
    video::full_window();
    video::text_color(15);
    video::text_background(0);
    video::print_at(2, 3, "%38s", "");
    video::print_at(2, 3, "%s", msg);
}

void estop_msg() {
    video::cell saved[dialog_cells];
    video::text_state state = video::save_state();
    video::save_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    dialog_box();
    video::print_at(10, 3, "All Processes Aborted");
    video::print_at(16, 4, "<Any Key>");
    video::text_color(142);
    video::print_at(11, 1, "<<Emergeny Stop>>");
    get_key();
    video::restore_rect(dialog_left, dialog_top, dialog_right, dialog_bottom, saved);
    video::restore_state(state);
}
