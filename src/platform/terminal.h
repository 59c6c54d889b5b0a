// The terminal the screen is shown in and the keys come from.
//
// One thread owns curses: it copies the changed screen cells to the terminal
// 50 times a second and at once when asked, reads the terminal's input and
// hands every value to the key module (keys::feed_terminal), follows resizes
// and shows a request to enlarge a terminal smaller than 80 x 25. SIGTERM,
// SIGHUP, SIGINT and a closed terminal do not kill the program: they ask it
// to end (end_requested), so that the console can leave as after a confirmed
// exit and save its settings. A second request ends the program at once
// with the terminal restored; the settings files are written whole or not at
// all, so nothing is left half-written.
#pragma once
#include <string>

namespace terminal {

// Blocks the signals the terminal thread handles (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGWINCH) in the calling thread and every thread it starts from
// now on, so that none of them is killed by one. Call first thing, before
// any other thread is started.
void hold_signals();
// Takes over the terminal on standard input and output and starts the
// terminal thread, which then receives the held signals. Returns false with
// a reason when there is no usable terminal.
bool start(std::string* error);
// Stops the thread and gives the terminal back as it was. Safe to call when
// not started.
void stop();
// Asks the terminal thread to show the screen now (before a key is awaited).
void show_now();
// True once the program has been asked to end.
bool end_requested();
// Called once, on the terminal thread, when the program is first asked to
// end: whoever drives the machine stops it
// there, whatever it is waiting for. None = nobody.
void set_end_handler(void (*handler)());

}  // namespace terminal
