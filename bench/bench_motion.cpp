// The cost of the step generator on the simulated machine in virtual time:
// one tick's iteration (the budget is one tick period: under 100 ns leaves
// room for 10 kHz and far more), and how many seconds of machine motion a
// long path of lines, corners and arcs simulates per wall-clock second.
#include <benchmark/benchmark.h>

#include "definitions.h"
#include "kernel/kernel.h"
#include "platform/sim.h"
#include "platform/tick.h"
#include "setup/setup.h"

namespace {

constexpr double pi = 3.14159265358979;

// The factory machine with every input watched and the readouts refreshed
// during motion, on the simulator with switches far away.
struct bench_machine {
    hard_setup hardware{};
    soft_setup software{};
    SimMachine sim;
    VirtualTick clock;
    pos world{};

    bench_machine() {
        define_data(&hardware, &software);
        software.limit = 1;
        software.e_stop = 1;
        sim_wiring w = factory_sim_wiring();
        for (sim_axis_wiring& a : w.axis) a.length = 1e6;
        sim.set_wiring(w);
        for (int axis = 0; axis < SimMachine::axes; ++axis) sim.set_position(axis, 5e5);
        clock.start(1.0 / software.dt);
        use_port(&sim);
        use_tick_source(&clock);
        reset_motion_state();
        clear_data_bits(&hardware);
    }
    ~bench_machine() {
        use_port(nullptr);
        use_tick_source(nullptr);
    }
};

void BM_StepGeneratorTick(benchmark::State& state) {
    bench_machine m;
    double ticks = 0;
    int direction = 1;
    for (auto _ : state) {
        const double before = m.clock.now();
        float cur_speed = 0, sp_limit = 3;
        const int status = move_machine(&m.hardware, &m.software, &m.world, &cur_speed, &sp_limit, 0, 4 * direction,
                                        3 * direction, 0, 0, 5);
        benchmark::DoNotOptimize(status);
        ticks += (m.clock.now() - before) / m.software.dt;
        direction = -direction;
    }
    state.counters["per_tick"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepGeneratorTick)->Unit(benchmark::kMillisecond);

// A rounded rectangle run as a constant-velocity program: each element is
// handed to `move` with its successor, so corners and arc joints keep speed
// where the look-ahead allows.
void BM_ArcAndCornerPath(benchmark::State& state) {
    bench_machine m;
    struct step {
        double x, y, z, a, angle;
        int object;
    };
    const double r = 0.5;
    const step path[] = {
        {2, 0, 0, 0, 0, element_line},        {0, r, 0, 0, pi / 2, element_arc_xy},
        {0, 1, 0, 0, 0, element_line},        {-r, 0, 0, 0, pi / 2, element_arc_xy},
        {-2, 0, 0, 0, 0, element_line},       {0, -r, 0.1, 0, pi / 2, element_arc_xy},
        {0, -1, 0, 0, 0, element_line},       {r, 0, -0.1, 0, pi / 2, element_arc_xy},
        {0.3, 0.3, 0, 0, 0, element_line},    {-0.3, -0.3, 0, 0, 0, element_line},
    };
    constexpr int count = sizeof path / sizeof path[0];
    double machine_seconds = 0;
    for (auto _ : state) {
        const double before = m.clock.now();
        float cur_speed = 0, sp_limit = 2;
        for (int i = 0; i < count; ++i) {
            const step& e = path[i];
            const step& n = path[(i + 1) % count];
            const int status = move(&m.hardware, &m.software, &m.world, &cur_speed, &sp_limit, e.x, e.y, e.z, e.a,
                                    e.angle, e.object, n.x, n.y, n.z, n.a, n.angle, n.object);
            benchmark::DoNotOptimize(status);
        }
        machine_seconds += m.clock.now() - before;
    }
    state.counters["machine_s_per_s"] = benchmark::Counter(machine_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArcAndCornerPath)->Unit(benchmark::kMillisecond);

}  // namespace
