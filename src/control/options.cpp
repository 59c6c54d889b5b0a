#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <initializer_list>
#include <string>
#include <string_view>

#include "control/control.h"

namespace {

bool value_ok(std::string_view value, std::initializer_list<std::string_view> plain,
              std::string_view with_device) {
    for (auto p : plain)
        if (value == p) return true;
    if (value == with_device) return true;
    return value.starts_with(std::string(with_device) + ":") && value.size() > with_device.size() + 1;
}

bool parse_passes(const char* text, long* passes) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1) return false;
    *passes = v;
    return true;
}

bool parse_seconds(const char* text, double* seconds) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 3600) return false;
    *seconds = v;
    return true;
}

// A whole number of hertz the tick can run at.
bool parse_rate(const char* text, std::uint32_t* hz) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 18 || v > 1000000) return false;
    *hz = static_cast<std::uint32_t>(v);
    return true;
}

// Milliseconds between 50 and 5000, as seconds.
bool parse_milliseconds(const char* text, double* seconds) {
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || ms < 50 || ms > 5000) return false;
    *seconds = ms / 1000.0;
    return true;
}

}  // namespace

const char* usage_text() {
    return "Usage: quillon [OPTION]... [PROGRAM]\n"
           "       quillon run [--json] [--stop-at-pause] [--passes N] [--svg FILE.svg]\n"
           "                   [--moves FILE.jsonl] [OPTION]... PROGRAM\n"
           "Control a stepper-motor machine tool from an 80 x 25 terminal screen.\n"
           "PROGRAM is a G-code file to open at start-up. 'quillon run' runs it on the\n"
           "simulated machine in virtual time instead, with the machine folder's settings,\n"
           "and reports where it ends, how long it takes and whether it trips a limit.\n"
           "Exit status of 'run': 0 ended, 1 unreadable, 2 bad usage, 3 limit, 4 E-stop,\n"
           "5 stopped at a pause (--stop-at-pause).\n"
           "\n"
           "  --home DIR            machine folder with SETUP.INI, GCODE/, CONFIG/ ...\n"
           "                        (default: $QUILLON_HOME, else ~/.local/share/quillon)\n"
           "  --port sim            drive the simulated machine (default)\n"
           "  --port direct         drive the parallel port at the configured base (root)\n"
           "  --port ppdev[:DEV]    drive the parallel port through /dev/parport0 or DEV\n"
           "  --keys auto|terminal|evdev[:DEV]\n"
           "                        where key releases come from during motion\n"
           "  --repeat-delay MS     the keyboard's autorepeat delay to assume until it is\n"
           "                        seen (default 750); without reported releases a tap\n"
           "                        jogs this long\n"
           "  --trace FILE.vcd      record every simulated pin change for a waveform viewer\n"
           "  --virtual-time        run motion on a simulated clock, as fast as it computes\n"
           "  --tick-rate HZ        run the tick at most HZ times a second (18 to 1000000)\n"
           "  --latency-test [SEC]  measure how well this computer keeps the tick, recommend\n"
           "                        a --tick-rate, then exit\n"
           "  --json                run: print the summary as one JSON object\n"
           "  --stop-at-pause       run: end at the first pause (M0, tool change)\n"
           "  --passes N            run: passes of a program that restarts itself (M99)\n"
           "  --svg FILE.svg        run: draw the toolpath, top and side view\n"
           "  --moves FILE.jsonl    run: log every move as one JSON object per line\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "A held jog key stops the jog when it comes up. Releases are reported by\n"
           "evdev (a readable keyboard under /dev/input, at the computer itself) or by a\n"
           "terminal with the kitty keyboard protocol; otherwise they are inferred from\n"
           "the end of the key's autorepeat, which a tap never starts. The message line\n"
           "tells which at start-up.\n";
}

namespace {

bool any_text(std::string_view) { return true; }
bool port_name(std::string_view v) { return value_ok(v, {"sim", "direct"}, "ppdev"); }
bool key_source_name(std::string_view v) { return value_ok(v, {"auto", "terminal"}, "evdev"); }

// The options that take a word.
struct word_option {
    const char* name;
    std::string run_options::*field;
    bool (*valid)(std::string_view);
    const char* expected;  // shown after a value that is not valid
};
constexpr word_option word_options[] = {
    {"--home", &run_options::home, any_text, ""},
    {"--port", &run_options::port, port_name, "sim, direct or ppdev[:DEVICE]"},
    {"--keys", &run_options::keys, key_source_name, "auto, terminal or evdev[:DEVICE]"},
    {"--trace", &run_options::trace, any_text, ""},
    {"--svg", &run_options::svg, any_text, ""},
    {"--moves", &run_options::moves, any_text, ""},
};

}  // namespace

parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error) {
    bool run_only_option = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i == 1 && arg == "run") {
            options->dry_run = true;
        } else if (arg == "--json" || arg == "--stop-at-pause") {
            (arg == "--json" ? options->json : options->stop_at_pause) = true;
            run_only_option = true;
        } else if (arg == "--passes") {
            if (i + 1 >= argc || !parse_passes(argv[i + 1], &options->passes)) {
                *error = "option '--passes' needs a whole number of at least 1";
                return parse_error;
            }
            ++i;
            run_only_option = true;
        } else if (!arg.starts_with("-") || arg == "-") {
            if (!options->program.empty()) {
                *error = std::string("more than one program given ('") + options->program + "', '" + argv[i] + "')";
                return parse_error;
            }
            options->program = argv[i];
        } else if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--virtual-time") {
            options->virtual_time = true;
        } else if (arg == "--repeat-delay") {
            if (i + 1 >= argc || !parse_milliseconds(argv[i + 1], &options->repeat_delay)) {
                *error = "option '--repeat-delay' needs milliseconds from 50 to 5000";
                return parse_error;
            }
            ++i;
        } else if (arg == "--latency-test") {
            options->latency_test = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                if (!parse_seconds(argv[i + 1], &options->latency_seconds)) {
                    *error = std::string("bad number of seconds '") + argv[i + 1] + "'";
                    return parse_error;
                }
                ++i;
            }
        } else if (arg == "--tick-rate") {
            if (i + 1 >= argc) {
                *error = "option '--tick-rate' needs a value";
                return parse_error;
            }
            if (!parse_rate(argv[++i], &options->tick_rate)) {
                *error = std::string("bad tick rate '") + argv[i] + "' (a whole number of Hz from 18 to 1000000)";
                return parse_error;
            }
        } else if (auto o = std::find_if(std::begin(word_options), std::end(word_options),
                                         [&](const word_option& w) { return arg == w.name; });
                   o != std::end(word_options)) {
            if (i + 1 >= argc) {
                *error = std::string("option '") + o->name + "' needs a value";
                return parse_error;
            }
            const char* value = argv[++i];
            if (!o->valid(value)) {
                *error = std::string("unknown value '") + value + "' for " + o->name + " (" + o->expected + ")";
                return parse_error;
            }
            options->*(o->field) = value;
        } else {
            *error = std::string("unknown option '") + argv[i] + "'";
            return parse_error;
        }
    }
    if (!options->svg.empty() || !options->moves.empty()) run_only_option = true;
    if (run_only_option && !options->dry_run) {
        *error = "--json, --stop-at-pause, --passes, --svg and --moves belong to 'quillon run'";
        return parse_error;
    }
    if (options->dry_run && options->program.empty() && !options->help && !options->version) {
        *error = "'quillon run' needs a PROGRAM";
        return parse_error;
    }
    return parse_ok;
}
