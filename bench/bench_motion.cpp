// The cost of the step generator on the simulated machine: one tick's
// iteration (the budget is one tick period: under 100 ns leaves room for
// 10 kHz and far more), and how many seconds of machine motion a long path of
// lines, corners and arcs simulates per wall-clock second.
//
// In virtual time the step loop passes plain ticks at once; the real-time
// tick lets it skip none, so the tick-by-tick benchmarks run on a simulated
// clock that forbids skipping as the real-time one does: their per-tick
// figure is what every real tick pays for (goal: under 50 ns).
#include <benchmark/benchmark.h>

#include "definitions.h"
#include "kernel/kernel.h"
#include "platform/sim.h"
#include "platform/tick.h"
#include "setup/setup.h"

namespace {

constexpr double pi = 3.14159265358979;

// Simulated time that the step loop may not skip: every tick is one
// iteration of the loop, as under the real-time tick.
class TickByTick final : public TickSource {
public:
    void start(double frequency_hz) override { clock_.start(frequency_hz); }
    void stop() override { clock_.stop(); }
    void hold(double seconds) override { clock_.hold(seconds); }
    void wait() override { clock_.wait(); }
    double now() const override { return clock_.now(); }
    std::uint64_t overruns() const override { return 0; }
    bool due() const override { return true; }
    bool real_time() const override { return true; }

private:
    VirtualTick clock_;
};

// The factory machine with every input watched and the readouts refreshed
// during motion, on the simulator with switches far away.
template <class Clock>
struct bench_machine {
    hard_setup hardware{};
    soft_setup software{};
    SimMachine sim;
    Clock clock;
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
    double ticks_since(double before) const { return (clock.now() - before) / software.dt; }
};

// Seconds per tick, from the ticks the iterations passed.
benchmark::Counter per_tick(double ticks) {
    return benchmark::Counter(ticks, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A straight move of 5 units there and back, ramps and steady travel.
template <class Clock>
void BM_StepGeneratorTick(benchmark::State& state) {
    bench_machine<Clock> m;
    double ticks = 0;
    int direction = 1;
    for (auto _ : state) {
        const double before = m.clock.now();
        float cur_speed = 0, sp_limit = 3;
        const int status = move_machine(&m.hardware, &m.software, &m.world, &cur_speed, &sp_limit, 0, 4 * direction,
                                        3 * direction, 0, 0, 5);
        benchmark::DoNotOptimize(status);
        ticks += m.ticks_since(before);
        direction = -direction;
    }
    state.counters["per_tick"] = per_tick(ticks);
}
BENCHMARK(BM_StepGeneratorTick<VirtualTick>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepGeneratorTick<TickByTick>)->Unit(benchmark::kMillisecond);

// A full circle of radius 1 in the X-Y plane, from rest to rest.
void BM_ArcTickByTick(benchmark::State& state) {
    bench_machine<TickByTick> m;
    double ticks = 0;
    for (auto _ : state) {
        const double before = m.clock.now();
        float cur_speed = 0, sp_limit = 3;
        const int status = move(&m.hardware, &m.software, &m.world, &cur_speed, &sp_limit, 1, 0, 0, 0, 2 * pi,
                                element_arc_xy, 0, 0, 0, 0, 0, 0);
        benchmark::DoNotOptimize(status);
        ticks += m.ticks_since(before);
    }
    state.counters["per_tick"] = per_tick(ticks);
}
BENCHMARK(BM_ArcTickByTick)->Unit(benchmark::kMillisecond);

// A rounded rectangle run as a constant-velocity program: each element is
// handed to `move` with its successor, so corners and arc joints keep speed
// where the look-ahead allows.
void BM_ArcAndCornerPath(benchmark::State& state) {
    bench_machine<VirtualTick> m;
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
