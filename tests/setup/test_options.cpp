/*
 * Tests parse_options, which turns a command line into run_options either for the screen program
 * or for the 'run' dry run. The cases cover accepted values and their defaults, the program
 * argument and the run subcommand, and GNU forms: '=' values, unique abbreviations, options after
 * the program, '--' and a lone '-'. They also cover options that the dry run refuses by name, and
 * a list of inputs that are rejected with a message.
 */
#include <gtest/gtest.h>

#include <vector>

#include "control/control.h"

namespace {

// Puts a program name in front, so each test lists only its arguments, then passes argc and argv
// the way main receives them.
parse_status parse(std::vector<const char*> args, run_options* options, std::string* error) {
    args.insert(args.begin(), "quillon");
    return parse_options(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(Options, Accepted) {
    run_options o;
    std::string error;
    // --repeat-delay is given in milliseconds and stored in seconds, so 400 becomes 0.4.
    ASSERT_EQ(parse({"--home", "/tmp/m", "--port", "ppdev:/dev/parport1", "--keys", "evdev:/dev/input/event3",
                     "--trace", "t.vcd", "--virtual-time", "--latency-test", "5", "--tick-rate", "25000",
                     "--repeat-delay", "400"},
                    &o, &error),
              parse_ok)
        << error;
    EXPECT_EQ(o.home, "/tmp/m");
    EXPECT_EQ(o.port, "ppdev:/dev/parport1");
    EXPECT_EQ(o.keys, "evdev:/dev/input/event3");
    EXPECT_EQ(o.trace, "t.vcd");
    EXPECT_TRUE(o.virtual_time);
    EXPECT_EQ(o.virtual_speed, 0) << "as fast as it computes";
    EXPECT_TRUE(o.latency_test);
    EXPECT_EQ(o.latency_seconds, 5);
    EXPECT_EQ(o.tick_rate, 25000u);
    EXPECT_DOUBLE_EQ(o.repeat_delay, 0.4);

    // With --latency-test alone, the defaults show: 10 seconds, the sim port, a tick rate of 0 and
    // a repeat delay of 0.75 seconds.
    run_options d;
    ASSERT_EQ(parse({"--latency-test"}, &d, &error), parse_ok);
    EXPECT_EQ(d.latency_seconds, 10);
    EXPECT_EQ(d.port, "sim");
    EXPECT_EQ(d.tick_rate, 0u) << "the measured rate";
    EXPECT_DOUBLE_EQ(d.repeat_delay, 0.75);
}

TEST(Options, ProgramAndDryRun) {
    std::string error;
    run_options console;
    ASSERT_EQ(parse({"--home", "H", "parts/P.TXT"}, &console, &error), parse_ok);
    EXPECT_EQ(console.program, "parts/P.TXT");
    EXPECT_FALSE(console.dry_run);

    run_options dry;
    // A leading 'run' selects the dry run, and --json, --stop-at-pause and --passes belong to it;
    // the rejected cases below refuse them without it.
    ASSERT_EQ(parse({"run", "--json", "--stop-at-pause", "--passes", "3", "P.TXT"}, &dry, &error), parse_ok);
    EXPECT_TRUE(dry.dry_run && dry.json && dry.stop_at_pause);
    EXPECT_EQ(dry.passes, 3);
    EXPECT_EQ(dry.program, "P.TXT");

    run_options named_run;  // a program called "run" is named with a path
    // Only the bare word 'run' as the first argument selects the dry run.
    ASSERT_EQ(parse({"./run"}, &named_run, &error), parse_ok);
    EXPECT_FALSE(named_run.dry_run);
}

TEST(Options, GnuForms) {
    struct form_case {
        std::vector<const char*> args;
        const char* home;
        const char* port;
        const char* program;
    };
    // Each case gives the expected home, port and program; an unset home or program stays empty
    // and the port stays sim. After '--' every word is the program, even one starting with '-',
    // and a lone '-' is a program name.
    const form_case cases[] = {
        {{"--home=/tmp/m", "--port=ppdev:/dev/parport1"}, "/tmp/m", "ppdev:/dev/parport1", ""},
        {{"--ho", "/tmp/m", "--po=direct"}, "/tmp/m", "direct", ""},  // unique abbreviations
        {{"P.TXT", "--home", "/tmp/m"}, "/tmp/m", "sim", "P.TXT"},     // options after the program
        {{"--home=/tmp/m", "--", "--port=direct"}, "/tmp/m", "sim", "--port=direct"},
        {{"--", "-ODD.TXT"}, "", "sim", "-ODD.TXT"},
        {{"-"}, "", "sim", "-"},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        run_options o;
        std::string error;
        ASSERT_EQ(parse(c.args, &o, &error), parse_ok) << error;
        EXPECT_EQ(o.home, c.home);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.program, c.program);
    }

    run_options latency;
    std::string error;
    // --latency-test takes its seconds after '=', and a fraction is accepted.
    ASSERT_EQ(parse({"--latency-test=2.5"}, &latency, &error), parse_ok) << error;
    EXPECT_TRUE(latency.latency_test);
    EXPECT_EQ(latency.latency_seconds, 2.5);

    // a speed only after '=': the next word is the program
    run_options paced;
    ASSERT_EQ(parse({"--virtual-time=12.5", "P.TXT"}, &paced, &error), parse_ok) << error;
    EXPECT_TRUE(paced.virtual_time);
    EXPECT_EQ(paced.virtual_speed, 12.5);
    run_options unpaced;
    // Without '=' the following number is not a speed: it becomes the program, and the speed stays
    // 0.
    ASSERT_EQ(parse({"--virtual-time", "10"}, &unpaced, &error), parse_ok) << error;
    EXPECT_EQ(unpaced.virtual_speed, 0);
    EXPECT_EQ(unpaced.program, "10");

    run_options dry;
    // After 'run', '=' forms work for the dry-run options too, and '--' lets a program name start
    // with '-'.
    ASSERT_EQ(parse({"run", "--passes=2", "--svg=out.svg", "--", "-P.TXT"}, &dry, &error), parse_ok) << error;
    EXPECT_TRUE(dry.dry_run);
    EXPECT_EQ(dry.passes, 2);
    EXPECT_EQ(dry.svg, "out.svg");
    EXPECT_EQ(dry.program, "-P.TXT");
}

TEST(Options, TheDryRunRefusesWhatItHasNoUseFor) {
    struct refused_case {
        std::vector<const char*> args;
        const char* option;  // named in the reason
    };
    // Port, keys, trace, repeat delay and the latency test are refused after 'run' in either form
    // and in any position.
    const refused_case cases[] = {
        {{"run", "--port", "sim", "P.TXT"}, "--port"},        {{"run", "--port=direct", "P.TXT"}, "--port"},
        {{"run", "--keys", "terminal", "P.TXT"}, "--keys"},   {{"run", "--trace", "t.vcd", "P.TXT"}, "--trace"},
        {{"run", "--repeat-delay", "300", "P.TXT"}, "--repeat-delay"},
        {{"run", "P.TXT", "--latency-test"}, "--latency-test"},
        {{"run", "--latency-test", "P.TXT"}, "--latency-test"},
    };
    for (const refused_case& c : cases) {
        run_options o;
        std::string error;
        EXPECT_EQ(parse(c.args, &o, &error), parse_error) << c.option;
        // The message is fixed text, with the option named as it was given.
        EXPECT_EQ(error, std::string("option '") + c.option +
                             "' does not apply to 'quillon run', which drives the simulated machine without a screen");
    }
    run_options o;
    std::string error;
    // --home, --tick-rate and --virtual-time are still accepted with 'run'.
    ASSERT_EQ(parse({"run", "--home", "H", "--tick-rate", "5000", "--virtual-time", "P.TXT"}, &o, &error), parse_ok)
        << error;
    EXPECT_EQ(o.home, "H");
    EXPECT_EQ(o.tick_rate, 5000u);
}

TEST(Options, RejectedWithAReason) {
    // Each case must fail with a message. The cases are an unknown option, a missing or empty
    // value, an unusable port or keys value, and numbers out of range (tick rate 17 or 1000001,
    // passes 0, virtual speed 0 or 1001). Non-integer tick rates and words fail, and so does
    // '--p', which could be --port or --passes. Also refused are a single-dash option, two
    // programs even after '--', 'run' without a program, and dry-run options without 'run'.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"}, {"--port", "lpt1"}, {"--port"}, {"--keys", "evdev:"}, {"--home"},
        {"--latency-test", "abc"}, {"--latency-test", "0"}, {"ONE.TXT", "TWO.TXT"},
        {"run"}, {"--json", "P.TXT"}, {"--stop-at-pause"}, {"run", "--passes", "0", "P.TXT"},
        {"run", "--passes", "x", "P.TXT"}, {"run", "P.TXT", "--passes"},
        {"--tick-rate"}, {"--tick-rate", "17"}, {"--tick-rate", "1000001"}, {"--tick-rate", "2.5e4"},
        {"--tick-rate", "-100"}, {"--tick-rate", "fast"},
        {"--repeat-delay"}, {"--repeat-delay", "20"}, {"--repeat-delay", "0.5"}, {"--repeat-delay", "9000"},
        {"--home="}, {"--port="}, {"--virtual-time=yes"}, {"--virtual-time=0"}, {"--virtual-time=1001"},
        {"--virtual-time=-5"}, {"--latency-test="}, {"--p", "sim"}, {"-x"},
        {"--", "ONE.TXT", "TWO.TXT"},
    };
    for (const auto& args : cases) {
        run_options o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), parse_error) << args[0];
        EXPECT_FALSE(error.empty());
    }
}
