// Passing plain ticks at once in simulated time against taking every tick:
// the simulated machine, dry runs and the check of a program before it is
// cut must see exactly what the real machine sees.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "motion_fixture.h"

namespace {

constexpr double pi = 3.14159265358979;

// One element of a path as `move` takes it.
struct element {
    // x, y, z and a go to `move` as the element's coordinates; angle is the arc's sweep in radians
    // and is 0 for lines and rapids. object picks the kind of element, and path compares it with
    // element_rapid. A value-initialised element{} is all zeros, and path passes it as the
    // look-ahead when there is no next element.
    double x, y, z, a, angle;
    int object;
};

// What a run leaves behind.
struct outcome {
    // run rebases each write's tick on the clock reading taken just before the moves. This lets
    // the skipping run and the every-tick run compare write for write.
    std::vector<WatchedPort::write> writes;  // ticks counted from the start of the run
    long ticks;
    // Indexed in x, y, z, a order, the order in which run copies world's positions.
    double where[axis_count];
    float speed;
    // One status per `move` or `segment` call, in call order.
    std::vector<int> statuses;
    // The simulated machine's step counts per axis in each direction.
    long forward[axis_count], backward[axis_count];
};

// Where two runs part, told in words; empty when they do not.
std::string first_difference(const outcome& skipping, const outcome& taken) {
    // 17 significant digits tell apart two doubles that differ only in the last bit, so a
    // one-place difference shows up in the message.
    std::ostringstream out;
    out.precision(17);
    const std::vector<WatchedPort::write>&a = skipping.writes, &b = taken.writes;
    // Runs to the length of the longer log, so a write that only one log has counts as a
    // difference. The loop reports just the first differing write and returns at once. For
    // example, logs of 30 and 31 writes that agree on the first 30 report write 30, with nothing
    // after "skipping". The other fields are compared only when the logs are equal.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        out << "write " << i << " of " << a.size() << " / " << b.size() << ": skipping ";
        // The value is cast to int so it prints as a number and not as a character. The stream
        // goes back to decimal so the tick does not print in hex.
        if (i < a.size()) out << "0x" << std::hex << int(a[i].value) << std::dec << " at tick " << a[i].tick;
        out << ", every tick ";
        if (i < b.size()) out << "0x" << std::hex << int(b[i].value) << std::dec << " at tick " << b[i].tick;
        return out.str();
    }
    // Every remaining field that differs is appended, so one message can name several of them. The
    // string stays empty only if the two outcomes match in full.
    if (skipping.ticks != taken.ticks) out << "ticks " << skipping.ticks << " / " << taken.ticks << "; ";
    for (int axis = 0; axis < axis_count; ++axis) {
        // Compared exactly: the skipping run must land on the same doubles as the run that takes
        // each tick, not just close to them.
        if (skipping.where[axis] != taken.where[axis])
            out << "axis " << axis << " at " << skipping.where[axis] << " / " << taken.where[axis] << "; ";
        if (skipping.forward[axis] != taken.forward[axis] || skipping.backward[axis] != taken.backward[axis])
            out << "axis " << axis << " steps differ; ";
    }
    if (skipping.speed != taken.speed) out << "speed " << skipping.speed << " / " << taken.speed << "; ";
    if (skipping.statuses != taken.statuses) out << "statuses differ; ";
    return out.str();
}

// ---- many sums at once --------------------------------------------------------

template <class Real>
Real one_by_one(Real x, Real t, std::uint64_t ticks) {
    // The reference: each tick adds t and rounds, exactly as a loop taking each tick would. With
    // zero ticks it returns x untouched.
    for (std::uint64_t i = 0; i < ticks; ++i) x += t;
    return x;
}

// Equal to the last bit, and a zero's sign too.
template <class Real>
bool same_bits(Real a, Real b) {
    // memcmp is used rather than ==. It tells -0.0 from +0.0 (== calls them equal) and treats two
    // NaNs with the same bits as equal (== never does).
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A random number of `bits` significant bits near 2^`exponent`: few bits
// make ties with the places of a larger sum.
template <class Real>
Real random_travel(std::mt19937_64& rng, int bits, int exponent) {
    // Keeps the top `bits` bits of a random 64-bit value and forces the highest of them to 1, so
    // the mantissa lies in [2^(bits-1), 2^bits). ldexp scales the result into [2^(exponent-1),
    // 2^exponent). Example: bits 3 gives a mantissa of 4 to 7; with exponent 0 that is 0.5 to
    // 0.875 in steps of 1/8. Callers keep bits within 53 for double and 24 for float, so the
    // mantissa converts exactly.
    const std::uint64_t mantissa = (rng() >> (64 - bits)) | std::uint64_t(1) << (bits - 1);
    return std::ldexp(Real(mantissa), exponent - bits);
}

TEST(TickSums, ManySumsAtOnceAreTheSumsOneByOne) {
    using step_loop::add_ticks;
    struct sum_case {
        const char* what;
        double x, t;
        std::uint64_t ticks;
    };
    // The spacing of doubles in [1, 2). Traced for the tie cases: 1 + 1.5 places is halfway
    // between 1+place and 1+2 places, and ties round to the even one, so from 1 each sum gains two
    // places. From 1+place the first sum, 1 + 2.5 places, rounds back to 1+2 places and gains only
    // one.
    const double place = 0x1p-52;  // of [1, 2)
    const sum_case cases[] = {
        {"from rest over many binades", 0, 2.3e-4, 60000},
        {"a step accumulator up to half a step", 3.1e-5, 2.03e-4, 620},
        {"a long line's position", 12.5, 3e-4 / 7, 1 << 20},
        {"a tie from an even count of places", 1, 1.5 * place, 1000},
        {"a tie from an odd count of places", 1 + place, 1.5 * place, 1000},
        {"less than half a place: the sum stands", 1e6, 1e-12, 5000},
        {"half a place from an even count: it stands", 1, place / 2, 100},
        {"half a place from an odd count: once to the even one", 1 + place, place / 2, 100},
        {"a travel wider than the binade", 1, 1.5, 50},
        {"back through zero", -0.01, 2.7e-4, 300},
        {"going down", -0.5, -1.9e-4, 7000},
        {"out of the subnormal range", 0x1p-1023, 3 * 0x1p-1031, 5000},
        {"no sums", 0.3, 0.1, 0},
        {"past the largest number", 0x1p1022, 1.37 * 0x1p1013, 5000},
        {"an infinite travel", 1, std::numeric_limits<double>::infinity(), 3},
    };
    // Each case must match to the last bit, including overflow: in "past the largest number" the
    // sums pass the largest double and become infinity in both paths.
    for (const sum_case& c : cases)
        EXPECT_TRUE(same_bits(add_ticks(c.x, c.t, c.ticks), one_by_one(c.x, c.t, c.ticks)))
            << c.what << ": " << add_ticks(c.x, c.t, c.ticks) << " / " << one_by_one(c.x, c.t, c.ticks);
    // the readout's clock is a float
    EXPECT_TRUE(same_bits(add_ticks(0.0f, 1e-4f, 150), one_by_one(0.0f, 1e-4f, 150)));
    // The float overload must also round after each tick, because float's places are much wider
    // than double's.
    EXPECT_TRUE(same_bits(add_ticks(0.0149f, 1e-5f, 3000), one_by_one(0.0149f, 1e-5f, 3000)));

    // A fixed seed makes any failing draw repeat on every run.
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t ticks = rng() % 4000;
        // Travels with 1 to 53 significant bits, from 2^-30 up to just below 1.
        const double t = random_travel<double>(rng, 1 + int(rng() % 53), -int(rng() % 30));
        // x is a whole multiple (0 to 4999) of t, negated on every fifth draw and zeroed on every
        // seventh. When both apply (i a multiple of 35, i = 0 included) x becomes -0.0, so
        // same_bits also checks that the sign of a zero start carries through.
        const double x = (i % 5 == 0 ? -1 : 1) * t * std::floor(unit(rng) * 5000) * (i % 7 == 0 ? 0 : 1);
        ASSERT_TRUE(same_bits(add_ticks(x, t, ticks), one_by_one(x, t, ticks))) << x << " + " << t << " x " << ticks;
        const float tf = random_travel<float>(rng, 1 + int(rng() % 24), -int(rng() % 20));
        // The float start is never negative, unlike the double one.
        const float xf = float(unit(rng) * 3000) * tf;
        ASSERT_TRUE(same_bits(add_ticks(xf, tf, ticks), one_by_one(xf, tf, ticks))) << xf << " + " << tf << " x " << ticks;
    }
}

// The first sum above a bound, found by the sums at once, is the one the
// sums one by one find, in the same tick and to the last bit: a step
// accumulator's half step passed a tick early or a place apart puts an edge
// into another tick.
TEST(TickSums, TheFirstSumAboveABoundIsTheOneOneByOneFinds) {
    using step_loop::add_ticks_until_above;
    // The reference stops right after the first sum strictly greater than `above`, and made counts
    // that crossing tick too. Example: starting at 0.0051 above 0.005 breaks at made = 1. A bound
    // never passed returns made == ticks, and zero ticks returns x with made 0.
    auto first_above = [](double x, double t, std::uint64_t ticks, double above) {
        std::uint64_t made = 0;
        while (made < ticks) {
            x += t;
            ++made;
            if (x > above) break;
        }
        return step_loop::tick_sums{x, made};
    };
    struct bound_case {
        const char* what;
        double x, t;
        std::uint64_t ticks;
        double above;
    };
    const double place = 0x1p-52;  // of [1, 2)
    const bound_case cases[] = {
        {"a half step a few ticks away", 1.3e-5, 2.25e-4, 1000, 0.005},
        {"a half step many binades away", 3e-9, 1.7e-7, 1 << 20, 0.005},
        {"already above: the next sum", 0.0051, 2.25e-4, 1000, 0.005},
        {"not reached in the ticks asked", 0, 1e-6, 4000, 0.005},
        {"the bound on a binade's edge", 0.1, 0x1p-12 / 3, 100000, 0.25},
        {"ties on the way", 1, 1.5 * place, 1 << 16, 1 + 0x1p-40},
        {"a travel below half a place never gets there", 1, place / 4, 5000, 1.5},
        {"no sums", 0.001, 1e-4, 0, 0.005},
    };
    for (const bound_case& c : cases) {
        const step_loop::tick_sums at_once = add_ticks_until_above(c.x, c.t, c.ticks, c.above);
        const step_loop::tick_sums each = first_above(c.x, c.t, c.ticks, c.above);
        EXPECT_EQ(at_once.ticks, each.ticks) << c.what;
        EXPECT_TRUE(same_bits(at_once.value, each.value)) << c.what << ": " << at_once.value << " / " << each.value;
    }
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 3000; ++i) {
        const double t = random_travel<double>(rng, 1 + int(rng() % 53), -int(rng() % 30));
        // Zeroed on every seventh draw so starts at zero are covered.
        const double x = t * std::floor(unit(rng) * 300) * (i % 7 == 0 ? 0 : 1);
        // The bound lies up to 5000 travels above x while at most 7999 ticks are asked, so some
        // draws cross it and others run out of ticks first.
        const double above = x + t * (unit(rng) * 5000);
        const std::uint64_t ticks = rng() % 8000;
        const step_loop::tick_sums at_once = add_ticks_until_above(x, t, ticks, above);
        const step_loop::tick_sums each = first_above(x, t, ticks, above);
        ASSERT_EQ(at_once.ticks, each.ticks) << x << " + " << t << " above " << above;
        ASSERT_TRUE(same_bits(at_once.value, each.value)) << x << " + " << t << " above " << above;
    }
}

// ---- the whole step generator -----------------------------------------------------

class TickSkip : public MotionTest {
protected:
    // The factory machine again, its carriages in the middle of switches 10
    // apart.
    void start_run() {
        // Runs before each of the two runs, so both begin from the same settings and position.
        // clock.start reads software.dt, so define_data must come first.
        define_data(&hardware, &software);
        clock.start(1.0 / software.dt);
        rewire(10);
        for (int axis = 0; axis < axis_count; ++axis) sim.set_position(axis, 5);
        restart();
        // The fixture lives across all scenarios, so statuses from the previous run are dropped
        // here.
        statuses.clear();
    }

    // Every input watched, the switches far away, `hz` ticks a second.
    void watched(double hz = 10000) {
        software.limit = 1;
        software.e_stop = 1;
        // 10 kHz gives dt = 1e-4 s. Stored as float, the same type as the field.
        software.dt = float(1 / hz);
        clock.start(hz);
        // Switches 1e6 apart, with each carriage at 5e5 between them, leave every path here far
        // from a switch.
        rewire(1e6);
        for (int axis = 0; axis < axis_count; ++axis) sim.set_position(axis, 5e5);
    }

    // Runs the elements one after another; `carried` looks ahead to the
    // next one, so corners keep their speed. A rapid is an independent move.
    void path(const std::vector<element>& elements, float feed, bool carried) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const element& e = elements[i];
            // Without carrying, and for the last element, the look-ahead is the all-zero element.
            const element next = carried && i + 1 < elements.size() ? elements[i + 1] : element{};
            // A speed limit of -1 marks a rapid; other elements run at the feed.
            sp_limit = e.object == element_rapid ? -1 : feed;
            statuses.push_back(move(&hardware, &software, &world, &cur_speed, &sp_limit, e.x, e.y, e.z, e.a,
                                    e.angle, e.object, next.x, next.y, next.z, next.a, next.angle, next.object));
        }
    }

    // taken is 0 for the run that skips plain ticks and 1 for the run that takes every tick. The
    // moves lambda runs afresh in each, so its changes to the settings apply the same way to both
    // runs.
    void run(int taken, const std::function<void()>& moves, outcome* o) {
        start_run();
        clock.take_every_tick(taken == 1);
        const long start = clock.ticks();
        moves();
        // Leaves the clock skipping again once the moves are done.
        clock.take_every_tick(false);
        for (WatchedPort::write w : port.log()) o->writes.push_back({w.tick - start, w.value});
        o->ticks = clock.ticks() - start;
        // Listed in axis order so that index `axis` matches the step counts below.
        const double where[] = {world.x_pos, world.y_pos, world.z_pos, world.a_pos};
        for (int axis = 0; axis < axis_count; ++axis) {
            o->where[axis] = where[axis];
            o->forward[axis] = sim.steps_forward(axis);
            o->backward[axis] = sim.steps_backward(axis);
        }
        o->speed = cur_speed;
        o->statuses = statuses;
    }

    std::vector<int> statuses;
};

// Every write of the data register, step edge or direction, must come in
// the very tick and with the very value it has when each tick is taken, and
// every run end where, when and at what speed it ends then.
TEST_F(TickSkip, EveryWriteComesInItsTickAsWhenEachTickIsTaken) {
    struct scenario {
        const char* what;
        std::function<void()> moves;
    };
    // Radius of the corner arcs; each quarter arc's end point is r away along x or y.
    const double r = 0.5;
    // Lines joined by quarter arcs. Two arcs also move z by ±0.1, so they are helical corners. The
    // x, y and z of all twelve elements each sum to zero.
    const std::vector<element> rectangle = {
        {2, 0, 0, 0, 0, element_line},        {0, r, 0, 0, pi / 2, element_arc_xy},
        {0, 1, 0, 0, 0, element_line},        {-r, 0, 0, 0, pi / 2, element_arc_xy},
        {-2, 0, 0, 0, 0, element_line},       {0, -r, 0.1, 0, pi / 2, element_arc_xy},
        {0, -1, 0, 0, 0, element_line},       {r, 0, -0.1, 0, pi / 2, element_arc_xy},
        {0.3, 0.3, 0, 0, 0, element_line},    {-0.3, -0.3, 0, 0, 0, element_line},
        {1.3, -0.7, 0.2, 0, 0, element_rapid}, {-1.3, 0.7, -0.2, 0, 0, element_rapid},
    };
    // Sweeps run from -3.5 to 9 radians, so both arc directions are covered, and the 9-radian
    // sweep goes past a full turn (2*pi ≈ 6.28).
    const std::vector<element> helices = {
        {0.7, 0.2, 0.5, 0, -3.5, element_arc_yz}, {0.3, -0.4, 0.25, 0, 5.0, element_arc_zx},
        {-2.5, 1.0, -0.3, 0, -1.2, element_arc_xy}, {0.05, 0.0, 0, 0, 9.0, element_arc_xy},
        {30, 0, 0, 0, 0.3, element_arc_xy},
    };
    const scenario scenarios[] = {
        {"ramp, cruise and ramp on two axes", [this] { statuses.push_back(segment(2, 0.7, 0, 0, 3)); }},
        {"a corner carried at speed", [this] {
             statuses.push_back(segment(1, 0.3, 0, 0, 3, 4));
             statuses.push_back(segment(0.2, 1, 0, 0, 3));
         }},
        {"a feed below the start/stop speed", [this] { statuses.push_back(segment(0.3, 0.1, 0, 0, 0.5f)); }},
        {"independent axes of unlike lengths", [this] { statuses.push_back(segment(1.5, -0.4, 0.25, 0, -1)); }},
        {"the auxiliary axis alone, finer steps", [this] {
             software.a_status = 1;
             hardware.a_per_step = 0.0007f;
             rewire(10);
             statuses.push_back(segment(0, 0, 0, 0.8, 2));
         }},
        {"into a switch, and free of it again", [this] {
             software.limit = 1;
             sim.set_position(axis_x, 0.3);
             statuses.push_back(segment(-1, 0.2, 0, 0, 2));
             statuses.push_back(segment(1, 0, 0, 0, 1));
         }},
        {"steps owed by an axis set faster than an edge a tick, made while another moves", [this] {
             software.a_status = 1;
             hardware.a_per_step = 0.0007f;
             hardware.vel_a = 10;
             rewire(10);
             statuses.push_back(segment(0, 0, 0, 0.5, 8));
             statuses.push_back(segment(0.5, 0, 0, 0, 2));
         }},
        {"readouts refreshed as it moves", [this] {
             software.update_after = 0;
             statuses.push_back(segment(1, 1, 0, 0, 2));
         }},
        {"a full circle", [this] {
             watched();
             path({{1, 0, 0, 0, 2 * pi, element_arc_xy}}, 3, false);
         }},
        {"a slow full circle", [this] {
             watched();
             path({{1, 0, 0, 0, 2 * pi, element_arc_xy}}, 0.4f, false);
         }},
        {"a full circle at 25 kHz", [this] {
             watched(25000);
             path({{1, 0, 0, 0, 2 * pi, element_arc_xy}}, 3, false);
         }},
        {"a straight line there and back", [this] {
             watched();
             path({{4, 3, 0, 0, 0, element_line}, {-4, -3, 0, 0, 0, element_line}}, 3, false);
         }},
        {"a rounded rectangle carried through its corners, and rapids", [&] {
             watched();
             path(rectangle, 2, true);
         }},
        {"the same rectangle with backlash taken up", [&] {
             watched();
             hardware.back_x = 0.02f;
             hardware.back_y = 0.03f;
             path(rectangle, 2, true);
         }},
        {"helices in three planes, carried", [&] {
             watched();
             path(helices, 1.5f, true);
         }},
        {"helices in three planes, at rest between them, with backlash", [&] {
             watched();
             hardware.back_x = 0.02f;
             hardware.back_y = 0.03f;
             path(helices, 2.5f, false);
         }},
    };
    for (const scenario& c : scenarios) {
        // run_of[0] is the skipping run and run_of[1] the run that takes every tick.
        outcome run_of[2] = {};
        for (int taken = 0; taken < 2; ++taken) run(taken, c.moves, &run_of[taken]);
        EXPECT_EQ(first_difference(run_of[0], run_of[1]), "") << c.what;
        // More than 20 writes proves the scenario really moved the machine, so the two runs cannot
        // agree merely because neither did anything.
        EXPECT_GT(run_of[1].writes.size(), 20u) << c.what;
    }
}

}  // namespace
