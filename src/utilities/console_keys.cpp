#include "platform/keys.h"
#include "platform/terminal.h"
#include "utilities/utilities.h"

int get_key() {
    if (terminal::end_requested()) return key_esc;
    terminal::show_now();
    int k = keys::read_key();
    return terminal::end_requested() ? key_esc : k;
}

bool console_ending() { return terminal::end_requested(); }
