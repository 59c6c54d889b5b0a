#include <cstdlib>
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

bool parse_seconds(const char* text, double* seconds) {
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 3600) return false;
    *seconds = v;
    return true;
}

}  // namespace

const char* usage_text() {
    return "Usage: quillon [OPTION]...\n"
           "Control a stepper-motor machine tool from an 80 x 25 terminal screen.\n"
           "\n"
           "  --home DIR            machine folder with SETUP.INI, GCODE/, CONFIG/ ...\n"
           "                        (default: $QUILLON_HOME, else ~/.local/share/quillon)\n"
           "  --port sim            drive the simulated machine (default)\n"
           "  --port direct         drive the parallel port at the configured base (root)\n"
           "  --port ppdev[:DEV]    drive the parallel port through /dev/parport0 or DEV\n"
           "  --keys auto|terminal|evdev[:DEV]\n"
           "                        where key releases come from during motion\n"
           "  --trace FILE.vcd      record every simulated pin change for a waveform viewer\n"
           "  --virtual-time        run motion on a simulated clock, as fast as it computes\n"
           "  --latency-test [SEC]  measure how well this computer keeps the tick, then exit\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n";
}

parse_status parse_options(int argc, const char* const* argv, run_options* options, std::string* error) {
    auto need_value = [&](int& i, const char* name) -> const char* {
        if (i + 1 >= argc) {
            *error = std::string("option '") + name + "' needs a value";
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--virtual-time") {
            options->virtual_time = true;
        } else if (arg == "--home") {
            const char* v = need_value(i, "--home");
            if (!v) return parse_error;
            options->home = v;
        } else if (arg == "--port") {
            const char* v = need_value(i, "--port");
            if (!v) return parse_error;
            if (!value_ok(v, {"sim", "direct"}, "ppdev")) {
                *error = std::string("unknown port '") + v + "' (sim, direct or ppdev[:DEVICE])";
                return parse_error;
            }
            options->port = v;
        } else if (arg == "--keys") {
            const char* v = need_value(i, "--keys");
            if (!v) return parse_error;
            if (!value_ok(v, {"auto", "terminal"}, "evdev")) {
                *error = std::string("unknown key source '") + v + "' (auto, terminal or evdev[:DEVICE])";
                return parse_error;
            }
            options->keys = v;
        } else if (arg == "--trace") {
            const char* v = need_value(i, "--trace");
            if (!v) return parse_error;
            options->trace = v;
        } else if (arg == "--latency-test") {
            options->latency_test = true;
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                if (!parse_seconds(argv[i + 1], &options->latency_seconds)) {
                    *error = std::string("bad number of seconds '") + argv[i + 1] + "'";
                    return parse_error;
                }
                ++i;
            }
        } else {
            *error = std::string("unknown option '") + argv[i] + "'";
            return parse_error;
        }
    }
    return parse_ok;
}
