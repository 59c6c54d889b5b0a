// The cost of planning: the backward pass the look-ahead makes over the
// queue ahead before an element runs, for queues of 1 to the longest, on
// the factory machine's lines of a CAM raster (0.005 unit, a slight turn
// at every joint). The counter per_element is the planning cost of one
// queued element; a whole pass costs it times the queue's length. Planning
// runs before an element's first tick, never inside the step loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "definitions.h"
#include "kernel/kernel.h"
#include "setup/setup.h"

namespace {

std::vector<planned_move> raster_queue(int count) {
    hard_setup hardware{};
    soft_setup software{};
    define_data(&hardware, &software);
    std::vector<planned_move> queue;
    for (int k = 0; k < count; ++k) {
        const double x = 0.005, y = 0.0004 * ((k % 2) * 2 - 1);
        planned_move m = planned_line(&hardware, x, y, 0, 0, std::hypot(x, y));
        const unit_vect next{float(x / std::hypot(x, y)), float(-y / std::hypot(x, y)), 0, 0};
        m.joint_cap_sq = max_speed_sq(&hardware, float(x), float(y), 0, 0, float(std::hypot(x, y)), &next);
        queue.push_back(m);
    }
    return queue;
}

void BM_PlanningPass(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<planned_move> queue = raster_queue(count);
    for (auto _ : state) {
        float limit = entry_limit_sq(queue.data(), count);
        benchmark::DoNotOptimize(limit);
    }
    state.counters["per_element"] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PlanningPass)->Arg(1)->Arg(16)->Arg(256)->Arg(lookahead_most);
