#include <gtest/gtest.h>

#include <vector>

#include "control/control.h"

namespace {

parse_status parse(std::vector<const char*> args, run_options* options, std::string* error) {
    args.insert(args.begin(), "quillon");
    return parse_options(static_cast<int>(args.size()), args.data(), options, error);
}

}  // namespace

TEST(Options, Accepted) {
    run_options o;
    std::string error;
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
    EXPECT_TRUE(o.latency_test);
    EXPECT_EQ(o.latency_seconds, 5);
    EXPECT_EQ(o.tick_rate, 25000u);
    EXPECT_DOUBLE_EQ(o.repeat_delay, 0.4);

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
    ASSERT_EQ(parse({"run", "--json", "--stop-at-pause", "--passes", "3", "P.TXT"}, &dry, &error), parse_ok);
    EXPECT_TRUE(dry.dry_run && dry.json && dry.stop_at_pause);
    EXPECT_EQ(dry.passes, 3);
    EXPECT_EQ(dry.program, "P.TXT");

    run_options named_run;  // a program called "run" is named with a path
    ASSERT_EQ(parse({"./run"}, &named_run, &error), parse_ok);
    EXPECT_FALSE(named_run.dry_run);
}

TEST(Options, RejectedWithAReason) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"}, {"--port", "lpt1"}, {"--port"}, {"--keys", "evdev:"}, {"--home"},
        {"--latency-test", "abc"}, {"--latency-test", "0"}, {"ONE.TXT", "TWO.TXT"},
        {"run"}, {"--json", "P.TXT"}, {"--stop-at-pause"}, {"run", "--passes", "0", "P.TXT"},
        {"run", "--passes", "x", "P.TXT"}, {"run", "P.TXT", "--passes"},
        {"--tick-rate"}, {"--tick-rate", "17"}, {"--tick-rate", "1000001"}, {"--tick-rate", "2.5e4"},
        {"--tick-rate", "-100"}, {"--tick-rate", "fast"},
        {"--repeat-delay"}, {"--repeat-delay", "20"}, {"--repeat-delay", "0.5"}, {"--repeat-delay", "9000"},
    };
    for (const auto& args : cases) {
        run_options o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), parse_error) << args[0];
        EXPECT_FALSE(error.empty());
    }
}
