// The costs the step loop pays on every tick for machine I/O.
#include <benchmark/benchmark.h>

#include "kernel/kernel.h"
#include "platform/sim.h"
#include "platform/tick.h"

namespace {

// One data-register write through the kernel into the simulated machine,
// alternating so that every write is a step edge the simulator decodes.
void BM_SimPortWrite(benchmark::State& state) {
    SimMachine sim;
    use_port(&sim);
    unsigned char value = 0;
    for (auto _ : state) {
        value ^= 0x0F;
        write_data_register(static_cast<unsigned char>(value | 0x50));
    }
    benchmark::DoNotOptimize(sim.net_steps(0));
    use_port(nullptr);
}
BENCHMARK(BM_SimPortWrite);

// The same with the VCD trace recording every pin change.
void BM_SimPortWriteTraced(benchmark::State& state) {
    SimMachine sim;
    VirtualTick clock;
    clock.start(100000);
    sim.set_clock(&clock);
    std::string error;
    if (!sim.start_trace("/dev/null", &error)) state.SkipWithError(error.c_str());
    use_port(&sim);
    unsigned char value = 0;
    for (auto _ : state) {
        clock.wait();
        value ^= 0x0F;
        write_data_register(value);
    }
    use_port(nullptr);
    sim.stop_trace();
}
BENCHMARK(BM_SimPortWriteTraced);

// The status snapshot the step loop takes each tick with limits on.
void BM_SimStatusSnapshot(benchmark::State& state) {
    SimMachine sim;
    use_port(&sim);
    for (auto _ : state) benchmark::DoNotOptimize(status_snapshot());
    use_port(nullptr);
}
BENCHMARK(BM_SimStatusSnapshot);

// One tick of the virtual source, as the step loop waits for it.
void BM_VirtualTick(benchmark::State& state) {
    VirtualTick clock;
    use_tick_source(&clock);
    soft_setup software{};
    begin_realtime(&software, 100000);
    for (auto _ : state) wait_tick();
    benchmark::DoNotOptimize(clock.now());
    use_tick_source(nullptr);
}
BENCHMARK(BM_VirtualTick);

}  // namespace
