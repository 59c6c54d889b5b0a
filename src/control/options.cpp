/*
 * Turns the command line into run_options for the console or, when the first word is "run", for a
 * dry run on the simulated machine. getopt_long walks a copy of the arguments. Options that take a
 * word are looked up in a table that validates and stores them, and the rest go through one
 * switch. After the walk, the leftover words give at most one program, and options that belong
 * only to the console or only to "run" are refused in the wrong mode. It also holds the help and
 * licence texts.
 */
#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "control/control.h"

namespace {

// Accepts one of the plain names, the device-taking name alone, or that name, a colon and at least
// one more character. With "ppdev", both "ppdev" and "ppdev:/dev/parport1" pass, but "ppdev:"
// fails.
bool value_ok(std::string_view value, std::initializer_list<std::string_view> plain,
              std::string_view with_device) {
    for (auto p : plain)
        if (value == p) return true;
    if (value == with_device) return true;
    return value.starts_with(std::string(with_device) + ":") && value.size() > with_device.size() + 1;
}

// The whole text must be a number: "3x" fails because parsing stops before the end. Zero and
// negative counts fail too.
bool parse_passes(const char* text, long* passes) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1) return false;
    *passes = v;
    return true;
}

// Accepts more than 0 and at most 3600 seconds. Writing the test as !(v > 0) also turns away a
// NaN.
bool parse_seconds(const char* text, double* seconds) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 3600) return false;
    *seconds = v;
    return true;
}

// How many times faster than the wall clock a paced simulated clock runs.
bool parse_speed(const char* text, double* speed) {
    // The negated comparison turns away a NaN as well as anything below 0.01.
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= 0.01) || v > 1000) return false;
    *speed = v;
    return true;
}

// A whole number of hertz the tick can run at.
bool parse_rate(const char* text, std::uint32_t* hz) {
    // Like the other parsers, it refuses text with anything after the number.
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 18 || v > 1000000) return false;
    *hz = static_cast<std::uint32_t>(v);
    return true;
}

// Milliseconds between 50 and 5000, as seconds.
bool parse_milliseconds(const char* text, double* seconds) {
    // For example, "750" gives 0.75 seconds and "40" fails.
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || ms < 50 || ms > 5000) return false;
    *seconds = ms / 1000.0;
    return true;
}

}  // namespace

const char* licence_notice() {
    return "Copyright 2026 the Quillon developers.\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// The ranges given here for --tick-rate, --repeat-delay, --passes and --virtual-time are the ones
// the parsers above enforce. A change to one needs the same change to the other.
const char* usage_text() {
    return "Usage: quillon [OPTION]... [PROGRAM]\n"
           "       quillon run [--json] [--stop-at-pause] [--passes N] [--svg FILE.svg]\n"
           "                   [--moves FILE.jsonl] [OPTION]... PROGRAM\n"
           "Control a stepper-motor machine tool from an 80 x 25 terminal screen.\n"
           "PROGRAM is a G-code file to open at start-up. 'quillon run' runs it on the\n"
           "simulated machine in virtual time instead, with the machine folder's settings,\n"
           "and reports where it ends, how long it takes, whether it trips a limit and\n"
           "which words it passes over (unknown codes, letters without a number, ...).\n"
           "Exit status of 'run': 0 ended, 1 unreadable or a failed report, or the\n"
           "program stopped itself (a feed move without a feed rate, a move the machine\n"
           "cannot make), 2 bad usage, 3 limit, 4 E-stop, 5 stopped at a pause\n"
           "(--stop-at-pause).\n"
           "Options may be written --home=DIR too; '--' ends the options.\n"
           "\n"
           "  --home DIR            machine folder with SETUP.INI, GCODE/, CONFIG/ ...\n"
           "                        (default: $QUILLON_HOME, else $XDG_DATA_HOME/quillon,\n"
           "                        ~/.local/share/quillon when XDG_DATA_HOME is unset)\n"
           "  --port sim            drive the simulated machine (default)\n"
           "  --port direct         drive the parallel port at the configured base (root)\n"
           "  --port ppdev[:DEV]    drive the parallel port through /dev/parport0 or DEV\n"
           "  --keys auto|terminal|evdev[:DEV]\n"
           "                        where key releases come from during motion\n"
           "  --repeat-delay MS     the keyboard's autorepeat delay to assume until it is\n"
           "                        seen (default 750); without reported releases a tap\n"
           "                        jogs this long\n"
           "  --trace FILE.vcd      record every simulated pin change for a waveform viewer\n"
           "  --virtual-time[=SPEED]\n"
           "                        run motion on a simulated clock, as fast as it\n"
           "                        computes, or SPEED times as fast as the wall clock\n"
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
           "tells which at start-up, and K tells it again.\n"
           "\n"
           "The check of a loaded program works in a private folder under $TMPDIR (/tmp).\n"
           "Keys: Esc then Enter leaves; F1 on the control screen lists the others.\n";
}

namespace {

// A path-like option is refused only when empty. Port and key source names are checked by
// value_ok.
bool any_text(std::string_view v) { return !v.empty(); }
bool port_name(std::string_view v) { return value_ok(v, {"sim", "direct"}, "ppdev"); }
bool key_source_name(std::string_view v) { return value_ok(v, {"auto", "terminal"}, "evdev"); }

// getopt_long's codes for the options without a letter of their own.
enum option_code {
    // The codes start at 256, so none can equal a one-letter option such as 'h'. getopt_error
    // relies on this when it treats a code below opt_home as a letter.
    opt_home = 256, opt_port, opt_keys, opt_trace, opt_svg, opt_moves, opt_repeat_delay, opt_virtual_time,
    opt_tick_rate, opt_latency_test, opt_json, opt_stop_at_pause, opt_passes, opt_version, opt_check_report
};

// getopt_long needs the all-null entry at the end. "--help" returns 'h', the same code as -h.
// "virtual-time" and "latency-test" take optional values.
constexpr option long_options[] = {
    {"home", required_argument, nullptr, opt_home},
    {"port", required_argument, nullptr, opt_port},
    {"keys", required_argument, nullptr, opt_keys},
    {"trace", required_argument, nullptr, opt_trace},
    {"svg", required_argument, nullptr, opt_svg},
    {"moves", required_argument, nullptr, opt_moves},
    // the console's own check of a loaded program: not for users, not in the help
    {"check-report", required_argument, nullptr, opt_check_report},
    {"repeat-delay", required_argument, nullptr, opt_repeat_delay},
    {"virtual-time", optional_argument, nullptr, opt_virtual_time},
    {"tick-rate", required_argument, nullptr, opt_tick_rate},
    {"latency-test", optional_argument, nullptr, opt_latency_test},
    {"json", no_argument, nullptr, opt_json},
    {"stop-at-pause", no_argument, nullptr, opt_stop_at_pause},
    {"passes", required_argument, nullptr, opt_passes},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// Finds the long name for an option code by searching the table, and the name test skips the
// terminator. For example, 'h' gives "--help"; a code not in the table gives "".
std::string option_name(int code) {
    for (const option& o : long_options)
        if (o.name && o.val == code) return std::string("--") + o.name;
    return "";
}

// The options that take a word.
struct word_option {
    int code;
    // Pointing to a member lets one table entry store its value into a different string field of
    // run_options.
    std::string run_options::*field;
    bool (*valid)(std::string_view);
    const char* expected;  // shown after a value that is not valid
};
// take_option looks here first. An entry's value is stored only after its check function accepts
// it.
constexpr word_option word_options[] = {
    {opt_home, &run_options::home, any_text, ""},
    {opt_port, &run_options::port, port_name, " (sim, direct or ppdev[:DEVICE])"},
    {opt_keys, &run_options::keys, key_source_name, " (auto, terminal or evdev[:DEVICE])"},
    {opt_trace, &run_options::trace, any_text, ""},
    {opt_svg, &run_options::svg, any_text, ""},
    {opt_moves, &run_options::moves, any_text, ""},
    {opt_check_report, &run_options::check_report, any_text, ""},
};

// The options 'quillon run' has no use for: it drives the simulated machine
// in virtual time, without a screen or a keyboard.
constexpr int console_only[] = {opt_port, opt_keys, opt_trace, opt_repeat_delay, opt_latency_test};
// A console-only option given to "run" is refused as soon as it appears. A run-only option used
// without "run" is refused only after the walk.
constexpr int run_only[] = {opt_json, opt_stop_at_pause, opt_passes, opt_svg, opt_moves, opt_check_report};

bool among(int code, const int* first, const int* last) { return std::find(first, last, code) != last; }

// Why getopt_long could not take the word before `optind` (`result` is
// what it returned, ':' or '?').
std::string getopt_error(int result, const std::vector<char*>& args) {
    // The leading ':' in the option string makes a missing value come back as ':'. When an option
    // is unknown, optopt holds its letter, or for a long option given a value it does not take,
    // its code. A zero optopt means an unknown long option, whose word sits just before optind.
    if (result == ':') return "option '" + option_name(optopt) + "' needs a value";
    if (optopt != 0 && optopt < opt_home) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    if (optopt != 0) return "option '" + option_name(optopt) + "' takes no value";
    return std::string("unknown option '") + args[optind - 1] + "'";
}

// Reads one option's value into `options`; false with a reason when the value is not one.
bool take_option(int code, const char* value, run_options* options, std::string* error) {
    auto word = std::find_if(std::begin(word_options), std::end(word_options),
                             [&](const word_option& w) { return w.code == code; });
    if (word != std::end(word_options)) {
        // "--home=" reaches this point with an empty value rather than none, so an empty value
        // reports that a value is needed.
        if (!word->valid(value)) {
            *error = *value ? std::string("unknown value '") + value + "' for " + option_name(code) + word->expected
                            : "option '" + option_name(code) + "' needs a value";
            return false;
        }
        options->*(word->field) = value;
        return true;
    }
    switch (code) {
    case 'h': options->help = true; return true;
    case opt_version: options->version = true; return true;
    case opt_virtual_time:
        options->virtual_time = true;
        // A null value means no speed was given, so the default speed is kept. The flag is set
        // before the speed is checked.
        if (!value || parse_speed(value, &options->virtual_speed)) return true;
        *error = std::string("bad speed '") + value + "' for --virtual-time (a number from 0.01 to 1000)";
        return false;
    case opt_json: options->json = true; return true;
    case opt_stop_at_pause: options->stop_at_pause = true; return true;
    case opt_passes:
        if (parse_passes(value, &options->passes)) return true;
        *error = "option '--passes' needs a whole number of at least 1";
        return false;
    case opt_repeat_delay:
        if (parse_milliseconds(value, &options->repeat_delay)) return true;
        *error = "option '--repeat-delay' needs milliseconds from 50 to 5000";
        return false;
    case opt_tick_rate:
        if (parse_rate(value, &options->tick_rate)) return true;
        *error = std::string("bad tick rate '") + value + "' (a whole number of Hz from 18 to 1000000)";
        return false;
    case opt_latency_test:
        options->latency_test = true;
        // The value comes from optional_value, so it may be the word after the option.
        if (!value || parse_seconds(value, &options->latency_seconds)) return true;
        *error = std::string("bad number of seconds '") + value + "'";
        return false;
    default:
        return false;
    }
}

// The value of an option that may go without one: after '=', or the next
// word when that is no option ("--latency-test 5" as well as "--latency-test=5").
const char* optional_value(const std::vector<char*>& args) {
    // optarg is set for "--latency-test=5". Otherwise the next word is taken when it does not
    // begin with '-', and optind is stepped past it so getopt_long does not read it again. The
    // null pointer at the end of args ends the search when no word follows.
    if (optarg) return optarg;
    if (args[optind] && args[optind][0] != '-') return args[optind++];
    return nullptr;
}

}  // namespace

// Fills `options` from the command line and stops at the first problem, returning parse_error with
// the reason in *error.
parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error) {
    int first = 1;
    // "run" counts only as the very first word, and the option walk then starts after it.
    if (argc > 1 && std::string_view(argv[1]) == "run") {
        options->dry_run = true;
        first = 2;
    }
    // getopt_long reorders what it is given; it gets a copy, the program's
    // name in front, the null pointer behind
    std::vector<char*> args{const_cast<char*>(argv[0])};
    for (int i = first; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    // The count leaves out the null pointer at the end.
    const int count = static_cast<int>(args.size()) - 1;
    optind = 0;  // start afresh: the parser keeps its place between calls
    // With opterr at zero, getopt_long prints nothing, and every message is built here instead.
    opterr = 0;
    bool run_only_given = false;
    // 'h' allows -h. Any other letter comes back as '?'.
    for (int code; (code = getopt_long(count, args.data(), ":h", long_options, nullptr)) != -1;) {
        if (code == '?' || code == ':') {
            *error = getopt_error(code, args);
            return parse_error;
        }
        if (options->dry_run && among(code, std::begin(console_only), std::end(console_only))) {
            *error = "option '" + option_name(code) + "' does not apply to 'quillon run', which drives the "
                     "simulated machine without a screen";
            return parse_error;
        }
        // Only --latency-test may take its value from the next word. Every other option uses what
        // getopt_long found.
        const char* value = code == opt_latency_test ? optional_value(args) : optarg;
        if (!take_option(code, value, options, error)) return parse_error;
        run_only_given = run_only_given || among(code, std::begin(run_only), std::end(run_only));
    }
    // getopt_long has moved the words that are not options to the end, from optind on. For
    // example, "quillon a.nc b.nc" fails on b.nc.
    for (int i = optind; i < count; ++i) {
        if (!options->program.empty()) {
            *error = "more than one program given ('" + options->program + "', '" + args[i] + "')";
            return parse_error;
        }
        options->program = args[i];
    }
    // This check runs after the walk, so that every option's own value is checked first.
    if (run_only_given && !options->dry_run) {
        *error = "--json, --stop-at-pause, --passes, --svg and --moves belong to 'quillon run'";
        return parse_error;
    }
    // "run" with --help or --version alone is accepted without a program.
    if (options->dry_run && options->program.empty() && !options->help && !options->version) {
        *error = "'quillon run' needs a PROGRAM";
        return parse_error;
    }
    return parse_ok;
}
