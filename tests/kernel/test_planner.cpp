// The planner's backward pass over the queue ahead, against the limit found
// another way: braking as hard as possible from the entry speed, the speed^2
// at every joint is the entry speed^2 less 2 A L of every element before it,
// and it must be within the joint's cap there, and within the last
// element's start/stop speed^2 at the end of the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kernel/kernel.h"

namespace {

double braking_limit(const std::vector<planned_move>& queue) {
    double limit = HUGE_VAL, braked = 0;
    for (std::size_t k = 0; k < queue.size(); ++k) {
        braked += 2 * queue[k].length * queue[k].accel;
        if (k + 1 < queue.size()) limit = std::min(limit, queue[k].joint_cap_sq + braked);
    }
    const float last_min = queue.back().min_speed;
    return std::min(limit, double(last_min) * last_min + braked);
}

TEST(Planner, TheBackwardPassMeetsEveryJointAndStopsAtTheEnd) {
    struct queue_case {
        const char* what;
        std::vector<planned_move> queue;
    };
    const queue_case cases[] = {
        {"one line", {{0.5, 10, 0.2f, FLT_MAX}}},
        {"short lines, no corner", std::vector<planned_move>(40, planned_move{0.005, 10, 0.2f, FLT_MAX})},
        {"a sharp corner two elements on", {{0.1, 10, 0.2f, 9}, {0.1, 10, 0.2f, 0.04f}, {2, 10, 0.2f, FLT_MAX}}},
        {"a cap at the first joint", {{0.1, 10, 0.2f, 0.5f}, {3, 10, 0.2f, FLT_MAX}}},
        {"a slow axis at the end", {{1, 10, 0.2f, FLT_MAX}, {0.01, 1, 0.05f, FLT_MAX}}},
        {"mixed", {{0.02, 8, 0.2f, 4}, {0.3, 12, 0.3f, 1}, {0.001, 5, 0.1f, 25}, {0.05, 10, 0.2f, FLT_MAX}}},
    };
    for (const queue_case& q : cases) {
        SCOPED_TRACE(q.what);
        const double expected = braking_limit(q.queue);
        EXPECT_NEAR(entry_limit_sq(q.queue.data(), int(q.queue.size())), expected, expected * 1e-6);
    }
}

TEST(Planner, NothingAheadOrAStopAheadAllowsOnlyRest) {
    EXPECT_EQ(entry_limit_sq(nullptr, 0), 0);
    const planned_move stop_in_between[] = {{1, 10, 0.2f, FLT_MAX}, {0, 0, 0, FLT_MAX}, {1, 10, 0.2f, FLT_MAX}};
    EXPECT_EQ(entry_limit_sq(stop_in_between, 3), 0);
}

}  // namespace
