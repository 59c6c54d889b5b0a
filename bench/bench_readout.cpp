// The readout writers run inside the step loop between two ticks (100 us at
// 10 kHz, less at the fast rate): one call must cost a few character stores.
#include <benchmark/benchmark.h>

#include "kernel/kernel.h"
#include "setup/setup.h"

namespace {

void BM_VideoWriteLongField(benchmark::State& state) {
    double value = -1234.56789;
    for (auto _ : state) {
        video_write(29, 7, value, 4, 1);
        value += 0.0001;
    }
}
BENCHMARK(BM_VideoWriteLongField);

// The step loop refreshes one readout per call, cycling through items 0..5.
void BM_UpdateDisplayOneItem(benchmark::State& state) {
    hard_setup hardware;
    soft_setup software;
    define_data(&hardware, &software);
    software.display_a = software.display_as = 1;
    int item = 0;
    double x = 0;
    for (auto _ : state) {
        update_display(&software, x, x, x, x, 1.5f, 0.5f, 2.0f, item);
        item = (item + 1) % 6;
        x += 0.001;
    }
}
BENCHMARK(BM_UpdateDisplayOneItem);

// Between commands every readout is rewritten at once.
void BM_UpdateDisplayAll(benchmark::State& state) {
    hard_setup hardware;
    soft_setup software;
    define_data(&hardware, &software);
    software.display_a = software.display_as = 1;
    for (auto _ : state) update_display(&software, 1, 2, 3, 4, 1.5f, 0.5f, 2.0f, 7);
}
BENCHMARK(BM_UpdateDisplayAll);

}  // namespace
