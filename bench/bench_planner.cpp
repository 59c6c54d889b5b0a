// The cost of planning: queuing an element (its plan, once), and the
// backward pass the look-ahead makes over the queue ahead before an element
// runs, for queues of 1 to the longest, on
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

struct factory_machine {
    factory_machine() { define_data(&hardware, &software); }
    hard_setup hardware{};
    soft_setup software{};
};

// The k-th line of the raster, at 3 unit/s.
queued_move raster_line(int k) { return queued_move{0.005, 0.0004 * ((k % 2) * 2 - 1), 0, 0, 0, element_line, 3}; }

std::vector<planned_move> raster_queue(int count) {
    const factory_machine m;
    queue_tail tail = start_queue(unit_vect{});
    std::vector<planned_move> queue;
    for (int k = 0; k < count; ++k) {
        planned_move* last = queue.empty() ? nullptr : &queue.back();
        const planned_move plan = plan_queued(&m.hardware, &m.software, &tail, last, raster_line(k));
        queue.push_back(plan);
    }
    return queue;
}

// Queuing one element: its plan and the cap of its joint with the one
// before, made once as the interpreter holds it.
void BM_QueueingAnElement(benchmark::State& state) {
    const factory_machine m;
    queue_tail tail = start_queue(unit_vect{});
    planned_move last = plan_queued(&m.hardware, &m.software, &tail, nullptr, raster_line(0));
    int k = 1;
    for (auto _ : state) {
        last = plan_queued(&m.hardware, &m.software, &tail, &last, raster_line(k++));
        benchmark::DoNotOptimize(last);
    }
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

BENCHMARK(BM_QueueingAnElement);
BENCHMARK(BM_PlanningPass)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Arg(lookahead_most);
