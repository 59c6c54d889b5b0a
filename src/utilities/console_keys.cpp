/*
 * Reads keys so that a pending end request reads as Esc, and maps jog keys to an axis and
 * direction.
 */
#include "platform/keys.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

int get_key() {
    if (terminal::end_requested()) return key_esc;
    terminal::show_now();
    int k = keys::read_key();
    // Checked again after the wait, since the end can be requested while read_key blocks.
    return terminal::end_requested() ? key_esc : k;
}

bool console_ending() { return terminal::end_requested(); }

bool jog_key_axis(const soft_setup* software, int kp, int* axis, int* dir) {
    const bool inverted = software->invert_arrows == 1;
    // With invert_arrows 1, Left/Right drive axis 2 and Up/Down axis 1.
    const int x = inverted ? 2 : 1, y = inverted ? 1 : 2;
    switch (kp) {
    case key_right: *axis = x, *dir = 1; return true;
    case key_left: *axis = x, *dir = -1; return true;
    case key_up: *axis = y, *dir = 1; return true;
    case key_down: *axis = y, *dir = -1; return true;
    case key_pgup: *axis = 3, *dir = 1; return true;
    case key_pgdn: *axis = 3, *dir = -1; return true;
    case '+': case '=': *axis = 4, *dir = 1; return true;
    case '-': *axis = 4, *dir = -1; return true;
    default: return false;
    }
}
