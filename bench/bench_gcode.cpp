// The interpreter's own cost: one word that only sets state, and one whole
// block with its motion on the simulated machine in virtual time (a short
// move, so that the interpreter's share is visible beside the kernel's).
#include <benchmark/benchmark.h>

#include "definitions.h"
#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "platform/screen.h"
#include "platform/sim.h"
#include "platform/tick.h"
#include "setup/setup.h"

namespace {

// The factory machine and a fresh interpreter in relative mode, on the
// simulator with switches far away.
struct bench_program {
    hard_setup hardware{};
    soft_setup software{};
    gcode_setup gcode{};
    control ctrl{};
    SimMachine sim;
    VirtualTick clock;
    pos world{};

    bench_program() {
        define_data(&hardware, &software);
        video::reset();
        sim_wiring w = factory_sim_wiring();
        for (sim_axis_wiring& a : w.axis) a.length = 0;
        sim.set_wiring(w);
        clock.start(1.0 / software.dt);
        use_port(&sim);
        use_tick_source(&clock);
        reset_motion_state();
        clear_data_bits(&hardware);
        reset_gcode_state();
        ctrl.frate = 2;
        ctrl.pty = 0;
        call(gcode_continuous, 0);
    }
    ~bench_program() {
        use_port(nullptr);
        use_tick_source(nullptr);
    }
    int call(int ch, double num) { return do_gcode(&hardware, &software, &gcode, &ctrl, &world, ch, num); }
};

// A word that only fills a register.
void BM_RegisterWord(benchmark::State& state) {
    bench_program p;
    for (auto _ : state) benchmark::DoNotOptimize(p.call('Y', 1.5));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterWord);

// A modal code word (G1) through the G table.
void BM_ModalCodeWord(benchmark::State& state) {
    bench_program p;
    for (auto _ : state) benchmark::DoNotOptimize(p.call('G', 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModalCodeWord);

// "G1 X0" and its end of line where X stands: the interpreter's and
// `move`'s own share of a block, with no tick to wait for.
void BM_StillBlock(benchmark::State& state) {
    bench_program p;
    p.ctrl.cvv = static_cast<int>(state.range(0));
    p.call('G', 90);
    for (auto _ : state) {
        p.call('G', 1);
        p.call('X', 0);
        benchmark::DoNotOptimize(p.call(gcode_end_of_line, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StillBlock)->Arg(0)->Arg(1);

// "G1 X0.02" and its end of line: two steps of X there and back, run at
// once (contour off) or through the look-ahead (contour on).
void BM_LineBlock(benchmark::State& state) {
    bench_program p;
    p.ctrl.cvv = static_cast<int>(state.range(0));
    double dir = 0.02;
    for (auto _ : state) {
        p.call('G', 1);
        p.call('X', dir);
        benchmark::DoNotOptimize(p.call(gcode_end_of_line, 0));
        dir = -dir;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineBlock)->Arg(0)->Arg(1);

// A full circle of radius 0.05 ("G2 I0.05") and its end of line.
void BM_ArcBlock(benchmark::State& state) {
    bench_program p;
    for (auto _ : state) {
        p.call('G', 2);
        p.call('I', 0.05);
        benchmark::DoNotOptimize(p.call(gcode_end_of_line, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArcBlock);

}  // namespace
