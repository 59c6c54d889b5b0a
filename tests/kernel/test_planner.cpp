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
#include "setup/setup.h"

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

TEST(Planner, NothingAheadAllowsOnlyRestAndAStopAheadIsBrakedFor) {
    EXPECT_EQ(entry_limit_sq(nullptr, 0), 0);
    // the element before an element of no length must come to rest at its end
    const planned_move stop_in_between[] = {{1, 10, 0.2f, FLT_MAX}, {0, 0, 0, FLT_MAX}, {1, 10, 0.2f, FLT_MAX}};
    EXPECT_FLOAT_EQ(entry_limit_sq(stop_in_between, 3), 2 * 1 * 10);
    const planned_move stop_first[] = {{0, 0, 0, FLT_MAX}, {1, 10, 0.2f, FLT_MAX}};
    EXPECT_EQ(entry_limit_sq(stop_first, 2), 0);
}

}  // namespace

namespace {

class QueuePlanning : public ::testing::Test {
protected:
    void SetUp() override { define_data(&hardware, &software); }
    // The cap of the joint between `first` and `second`, queued in that order.
    float joint_cap(const queued_move& first, const queued_move& second) {
        queue_tail tail = start_queue(unit_vect{});
        planned_move before = plan_queued(&hardware, &software, &tail, nullptr, first);
        plan_queued(&hardware, &software, &tail, &before, second);
        return before.joint_cap_sq;
    }
    hard_setup hardware{};
    soft_setup software{};
};

queued_move line(double x, double y, float feed = 2) { return queued_move{x, y, 0, 0, 0, element_line, feed}; }

}  // namespace

// The joint between two queued elements is capped as the kernel caps the
// joint it runs through: by both feeds, by the corner rule, and at rest
// before a rapid or where an axis with play turns back, also after an arc
// that ends where X turns (its end tangent has no X: X moved last in +X).
TEST_F(QueuePlanning, EachJointIsCappedAsTheElementsMeetThere) {
    const unit_vect across{0, 1, 0, 0};
    const float corner_x_to_y = max_speed_sq(&hardware, 1, 0, 0, 0, 1, &across);
    const queued_move quarter_to_x_turn{0, -1, 0, 0, -M_PI / 2, element_arc_xy, 2};
    struct joint_case {
        const char* what;
        queued_move first, second;
        bool play;  // X has backlash
        float cap;
    };
    const joint_case cases[] = {
        {"straight on, the slower feed", line(0.1, 0, 2), line(0.1, 0, 1.5f), false, 1.5f * 1.5f},
        {"a right angle", line(1, 0), line(0, 1), false, std::fmin(corner_x_to_y, 4.0f)},
        {"into a rapid", line(1, 0), queued_move{1, 0, 0, 0, 0, element_rapid, -1}, false, 0},
        {"X turns back with play", line(1, 0), line(-1, 0.01f), true, 0},
        {"X turns back with play after an arc", quarter_to_x_turn, line(-1, 0), true, 0},
    };
    for (const joint_case& c : cases) {
        SCOPED_TRACE(c.what);
        hardware.back_x = c.play ? 0.002f : 0;
        EXPECT_FLOAT_EQ(joint_cap(c.first, c.second), c.cap);
    }
    hardware.back_x = 0;
    EXPECT_GT(joint_cap(line(1, 0), line(-1, 0.01f)), 0) << "without play a reversal is only a corner";
    EXPECT_GT(joint_cap(quarter_to_x_turn, line(-1, 0)), 0);
}

// An arc is entered no faster than its chords turn into one another, and
// braked for over its whole length.
TEST_F(QueuePlanning, AnArcIsPlannedByItsLengthAndItsTurn) {
    queue_tail tail = start_queue(unit_vect{});
    const planned_move small = plan_queued(&hardware, &software, &tail, nullptr,
                                           queued_move{0.05, 0, 0, 0, M_PI, element_arc_xy, 2});
    EXPECT_NEAR(small.length, M_PI * 0.05, 1e-9);
    const double turn = chord_angle(&hardware, plane_of(element_arc_xy), 0.05);
    EXPECT_NEAR(small.top_sq, hardware.accel_x * hardware.x_per_step / turn, 1e-3);
    const planned_move big = plan_queued(&hardware, &software, &tail, nullptr,
                                         queued_move{5, 0, 0, 0, M_PI, element_arc_xy, 2});
    EXPECT_GT(big.top_sq, small.top_sq) << "a larger radius turns less from chord to chord";
}
