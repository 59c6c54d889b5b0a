// The operator console: options, start-up, the main loop and its commands.
#pragma once
#include <string>

// What the command line asked for.
struct run_options {
    std::string home;          // machine folder; empty = QUILLON_HOME or the default
    std::string port = "sim";  // sim | direct | ppdev[:DEVICE]
    std::string keys = "auto";  // auto | evdev[:DEVICE] | terminal
    std::string trace;          // VCD file of every simulated pin change; empty = none
    bool virtual_time = false;  // simulated clock instead of the real-time tick
    bool latency_test = false;
    double latency_seconds = 10;
    bool help = false;
    bool version = false;
};

enum parse_status { parse_ok, parse_error };

// Reads the command line into `options`; on a bad option returns parse_error
// with a one-line explanation in `error`.
parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error);
const char* usage_text();

// Runs the console on the machine folder that is already current; returns
// the process exit status.
int console_main(const run_options& options);
