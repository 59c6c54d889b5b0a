// A console as start-up leaves it, on the screen buffer, without the
// terminal and the one-second start-up box; keys are injected into the
// console's queue.
#pragma once
#include <cstring>
#include <memory>

#include "control/control.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "setup/setup.h"

inline std::unique_ptr<console_state> console_at_start() {
    keys::clear_console_keys();
    video::reset();
    auto c = std::make_unique<console_state>();
    std::strcpy(c->ctrl.file, "NONE");
    c->ctrl.pty = 1;
    c->msg = 1;
    define_data(&c->hardware, &c->software);
    c->saved_units = c->software.units;
    c->saved_a_units = c->software.a_units;
    return c;
}
