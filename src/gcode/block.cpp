// Block motion: the element of a block from the word registers, its run on
// the machine (at once, or held back by the contour look-ahead) and the
// machine position after it.
//
// The look-ahead holds elements back so that `move` knows where the path
// goes next and can keep speed through the corners. With a depth of N it
// holds the next element to run and up to N - 1 behind it:
//
//     block n arrives:   queue element n behind the held ones
//                        while more than N - 1 are queued:
//                          run the next held one (its successors: the
//                          queue, element n last); the first queued one
//                          is the next to run
//                        world  = end of element n   (ahead of the machine)
//                        world_now = start of the next element to run
//
// With N = 1 this is one element held back: element n-1 runs with element
// n as its successor, and n is held. A code that must wait for the machine
// (an output, a dwell, M0, M30 ...) flushes: every held element runs, the
// last to a stop, and a zero element is held.
#include <algorithm>
#include <cmath>

#include "gcode/gcode.h"
#include "gcode/runner.h"
#include "kernel/kernel.h"

namespace {

gcode_state& S = interpreter;
held_queue& Q = interpreter.queue;

double* component(gcode_entity* e, int axis) {
    double* fields[] = {&e->x, &e->y, &e->z, &e->a};
    return fields[axis];
}

double offset(const gcode_records& r, int axis) { return offset(r.gcode, r.ctrl->cs, axis); }

// The distance to move an axis for its register, 0 when the block did not
// give the word.
double axis_move(const gcode_records& r, int axis) {
    const double values[] = {S.X, S.Y, S.Z, S.A};
    const int given[] = {S.new_X, S.new_Y, S.new_Z, S.new_A};
    if (!given[axis]) return 0;
    return get_move_val(values[axis], *coordinate(r.world, axis), offset(r, axis), *coordinate(&S.scale, axis),
                        S.factor, r.ctrl->pty);
}

// The arc centre's offset from the start along an axis, from its centre
// register: I for X, J for Y, K for Z.
double centre_move(const gcode_records& r, int axis) {
    const double values[] = {S.I, S.J, S.K};
    const int given[] = {S.new_I, S.new_J, S.new_K};
    if (!given[axis]) return 0;
    if (r.gcode->relarc == 1) return values[axis] * S.factor;
    return get_move_val(values[axis], *coordinate(r.world, axis), offset(r, axis), *coordinate(&S.scale, axis),
                        S.factor, r.ctrl->pty);
}

bool is_arc(int type) { return type >= element_arc_xy && type <= element_arc_zx; }

// The end point of element `e` relative to its start, four axes.
pos end_offset(const soft_setup* software, const gcode_entity& e) {
    gcode_entity d = e;
    if (is_arc(e.type)) {
        const arc_plane p = plane_of(e.type);
        const double c1 = *component(&d, p.first), c2 = *component(&d, p.second);
        const double radius = std::sqrt(c1 * c1 + c2 * c2);
        const double s = ang_of(-c2, -c1) + e.angle;
        *component(&d, p.first) = c1 + radius * std::cos(s);
        *component(&d, p.second) = c2 + radius * std::sin(s);
    }
    // an auxiliary axis that follows another travels with it
    const int follow = software->a_follow;
    if (d.a == 0 && follow >= 1 && follow <= 3) d.a = *component(&d, follow - 1);
    return pos{d.x, d.y, d.z, d.a, 0, 0, 0, 0};
}

// True when running `e` would make at least half a step on some axis.
bool moves_something(const gcode_records& r, const gcode_entity& e) {
    const hard_setup* h = r.hardware;
    const double half_step[axis_count] = {h->x_per_step / 2.0, h->y_per_step / 2.0, h->z_per_step / 2.0,
                                          h->a_per_step / 2.0};
    double travel[axis_count] = {e.x, e.y, e.z, e.a};
    if (r.software->a_status == 0) travel[axis_a] = 0;
    if (is_arc(e.type)) {
        const arc_plane p = plane_of(e.type);
        const double radius = std::hypot(travel[p.first], travel[p.second]);
        if (std::fabs(e.angle) * radius >= std::fmin(half_step[p.first], half_step[p.second])) return true;
        travel[p.first] = travel[p.second] = 0;
    }
    for (int axis = 0; axis < axis_count; ++axis)
        if (std::fabs(travel[axis]) >= half_step[axis]) return true;
    return false;
}

// An element whose target the kernel can count in steps from where the
// machine stands; anything else is refused before it is run or held (the
// kernel would refuse it too, but only when its turn came, a line late).
bool element_within_reach(const gcode_records& r, const gcode_entity& e) {
    const double travel[axis_count] = {e.x, e.y, e.z, e.a};
    if (!std::isfinite(e.angle) || !reachable(r.hardware, *r.world, travel)) return false;
    if (!is_arc(e.type)) return true;
    // every point of the circle lies within a diameter of the start
    const arc_plane p = plane_of(e.type);
    const double diameter = 2 * std::hypot(travel[p.first], travel[p.second]);
    double across[axis_count] = {};
    across[p.first] = across[p.second] = diameter;
    return reachable(r.hardware, *r.world, across);
}

// A feed move that would have to run without a feed rate is not started:
// the kernel would move nothing and the program would go on displaced.
bool lacks_feed(const gcode_records& r, const gcode_entity& e, float feed) {
    return e.type != element_rapid && feed <= 0 && moves_something(r, e);
}

// Runs `e` from `pt` without a successor. A rapid in the linear G0 mode is
// a coordinated line at the highest speed the axes allow.
int move_alone(const gcode_records& r, pos* pt, float* feed, const gcode_entity& e) {
    if (e.type == element_rapid && r.gcode->safer == 1) {
        float fast_speed = -1;
        return move(r.hardware, r.software, pt, &S.cur_sp, &fast_speed, e.x, e.y, e.z, e.a, e.angle, element_line,
                    0, 0, 0, 0, 0, 0);
    }
    return move(r.hardware, r.software, pt, &S.cur_sp, feed, e.x, e.y, e.z, e.a, e.angle, e.type, 0, 0, 0, 0, 0, 0);
}

// Runs the buffered element from `pt_now` with `next` as its successor,
// which will run at `next_feed` (negative: as fast as its axes allow), and
// the queue `ahead` (the successor first) behind it.
int move_buffered(const gcode_records& r, gcode_entity* held, const gcode_entity& next, float next_feed,
                  const queue_view& ahead) {
    if (held->type == element_rapid && r.gcode->safer == 1) {
        float fast_speed = -1;
        // a rapid successor runs as a line too; an arc stays an arc
        const int next_type = next.type == element_rapid ? element_line : next.type;
        return move(r.hardware, r.software, &S.pt_now, &S.cur_sp, &fast_speed, held->x, held->y, held->z, held->a,
                    held->angle, element_line, next.x, next.y, next.z, next.a, next.angle, next_type, next_feed,
                    ahead);
    }
    return move(r.hardware, r.software, &S.pt_now, &S.cur_sp, &S.fd_now, held->x, held->y, held->z, held->a,
                held->angle, held->type, next.x, next.y, next.z, next.a, next.angle, next.type, next_feed, ahead);
}

}  // namespace

void release_planes(const gcode_records& r, const pos& origin, float* rp, float* a_rp) {
    const int cs = r.ctrl->cs;
    double z = r.gcode->rp[cs], a = r.gcode->a_rp[cs];
    if (r.ctrl->pty != 1) {
        z -= origin.z_pos - r.gcode->z_coord[cs];
        a -= origin.a_pos - r.gcode->a_coord[cs];
    }
    *rp = static_cast<float>(z);
    *a_rp = static_cast<float>(a);
}

namespace {

// A break opens the break dialog; the operator's choice decides whether the
// element runs again (rewritten to finish from where the machine stands).
// The release planes are program heights; in relative mode the dialog's
// points count from the element's start `origin` (machine coordinates).
int offer_resume(const gcode_records& r, const pos& origin, const pos& begin, pos* pt, gcode_entity* e) {
    float rp, a_rp;
    release_planes(r, origin, &rp, &a_rp);
    return break_msg(r.hardware, r.software, rp, a_rp, &begin, pt, &e->x, &e->y, &e->z, &e->a, &e->angle, e->type);
}

// Plain execution: the element runs at once, to a stop. A stop inside it
// leaves its rest owed to the part.
int run_plain(const gcode_records& r, gcode_entity e, long read_at, pos* pt, gcode_word* w) {
    if (!element_within_reach(r, e)) return status_unreachable;
    if (lacks_feed(r, e, r.ctrl->frate)) {
        owe_element(r, e, 0, S.line);
        return status_no_feed;
    }
    pos begin = *pt;
    int status;
    for (;;) {
        S.running_read_at = read_at;
        status = move_alone(r, pt, &r.ctrl->frate, e);
        S.running_read_at = -1;
        // a hole that did not finish gives its motion mode back at once; a
        // pause lets it finish first
        if (S.drilling == 1 && (is_stop_status(status) || status == status_break)) {
            S.drilling = 0;
            S.ENT_TYPE = S.ent_holder;
        }
        if (status != status_break) break;
        status = offer_resume(r, *r.world, begin, pt, &e);
        if (status != status_done) break;
        // the element now runs from here: a further break counts from here
        begin = *pt;
    }
    if (status == status_break) {
        *w = {step_code, 100};
        return gcode_stopped;
    }
    // a hole's own pause waits for its retract and owes nothing
    const bool paused = status == status_pause && S.drilling != 1;
    if (is_stop_status(status) || paused || status == status_no_feed)
        owe_element(r, rest_of_element(e, begin, *pt), 0, S.line);
    return status;
}

pos difference(const pos& a, const pos& b) {
    pos d{};
    for (int axis = 0; axis < axis_count; ++axis) *coordinate(&d, axis) = coordinate(a, axis) - coordinate(b, axis);
    return d;
}

pos plus(pos p, const pos& d) {
    for (int axis = 0; axis < axis_count; ++axis) *coordinate(&p, axis) += coordinate(d, axis);
    return p;
}

bool any_axis(const pos& d) {
    for (int axis = 0; axis < axis_count; ++axis)
        if (std::fabs(coordinate(d, axis)) > 1e-9) return true;
    return false;
}

// ---- the held elements ----

int lookahead_depth(const gcode_records& r) { return std::clamp(r.gcode->lookahead, 1, lookahead_most); }

gcode_entity next_to_run() { return gcode_entity{S.x_now, S.y_now, S.z_now, S.a_now, S.angle_now, S.ent_type_now}; }

// The feed rate an element without a feed word of its own runs at: the
// last one a held block gave, else the one in force now.
float feed_in_force() {
    for (auto h = Q.held.rbegin(); h != Q.held.rend(); ++h)
        if (h->feed_given) return h->feed;
    return S.fd_now;
}

// The feed rate of a held element when its turn comes; negative for a rapid.
float feed_when_run(const held_element& h) {
    if (h.e.type == element_rapid) return -1;
    return h.feed_given ? h.feed : S.fd_now;
}

// Holds `e`, starting at `start` (program coordinates, or 0 in relative
// mode), behind the elements held already, and plans it as the kernel will
// run it: a rapid in the linear G0 mode is a line at the highest speed its
// axes allow.
void hold(const gcode_records& r, const gcode_entity& e, float feed, const pos& start, long read_at) {
    if (Q.held.empty()) Q.tail = start_queue(motion.vect1);
    const bool rapid = e.type == element_rapid;
    const int object = rapid && r.gcode->safer == 1 ? element_line : e.type;
    const queued_move m{e.x, e.y, e.z, e.a, e.angle, object, rapid ? -1.0f : feed};
    planned_move* last = Q.plans.empty() ? nullptr : &Q.plans.back();
    const planned_move plan = plan_queued(r.hardware, r.software, &Q.tail, last, m);
    Q.moves.push_back(m);
    Q.plans.push_back(plan);
    if (read_at < 0) read_at = reading_at();
    Q.held.push_back(held_element{e, feed, S.fd_ch, S.line, read_at, start, *r.world});
    S.fd_ch = 0;
}

void drop_first_held() {
    Q.moves.erase(Q.moves.begin());
    Q.plans.erase(Q.plans.begin());
    Q.held.erase(Q.held.begin());
}

// The first held element becomes the next to run.
void take_next(const gcode_records& r) {
    const held_element h = Q.held.front();
    drop_first_held();
    S.x_now = h.e.x, S.y_now = h.e.y, S.z_now = h.e.z, S.a_now = h.e.a, S.angle_now = h.e.angle;
    S.ent_type_now = h.e.type;
    S.line_now = h.line;
    S.read_now = h.read_at;
    S.pt_now = h.pt;
    S.world_now = h.world;
    if (h.feed_given) {
        S.fd_now = h.feed;
        update_display(r.software, 0, 0, 0, 0, 0, 0, h.feed, 6);
    }
    // feed-rate keys pressed while the elements before it ran stay in
    // force, unless a block held since gave a feed rate of its own
    if (std::none_of(Q.held.begin(), Q.held.end(), [](const held_element& q) { return q.feed_given != 0; }))
        r.ctrl->frate = S.fd_now;
}

// Runs the next element with the held ones behind it. A break opens the
// dialog, which may rewrite the element to finish from where the machine
// stands; `begin` is where it last started.
int run_next(const gcode_records& r, gcode_entity* next, pos* begin) {
    const bool any = !Q.held.empty();
    const gcode_entity successor = any ? Q.held.front().e : gcode_entity{};
    const float successor_feed = any ? feed_when_run(Q.held.front()) : -1;
    const queue_view ahead{Q.plans.data(), Q.moves.data(), int(Q.moves.size())};
    for (;;) {
        S.running_held = true;
        S.running_read_at = S.read_now;
        int status = move_buffered(r, next, successor, successor_feed, ahead);
        S.running_held = false;
        S.running_read_at = -1;
        if (status != status_break) return status;
        status = offer_resume(r, S.world_now, *begin, &S.pt_now, next);
        if (status != status_done) return status;
        *begin = S.pt_now;
    }
}

// Owes `e`, which the machine reaches `carry` short of its start (the
// rest of an interrupted element, too short to be owed on its own): a line
// or a rapid takes that distance on, so that what follows it ends where
// the program has it end.
void owe_after(const gcode_records& r, gcode_entity e, pos* carry, float feed, long line) {
    if (e.type == element_line || e.type == element_rapid) {
        e.x += carry->x_pos, e.y += carry->y_pos, e.z += carry->z_pos, e.a += carry->a_pos;
        *carry = pos{};
    }
    owe_element(r, e, feed, line);
}

// Owes the rest `rest` of an interrupted element, or keeps it in `carry`
// when it is too short to move the machine by itself.
void owe_rest(const gcode_records& r, const gcode_entity& rest, pos* carry, float feed, long line) {
    if (moves_something(r, rest))
        owe_element(r, rest, feed, line);
    else
        *carry = end_offset(r.software, rest);
}

bool is_zero(const gcode_entity& e) { return e.x == 0 && e.y == 0 && e.z == 0 && e.a == 0 && e.angle == 0; }

// What a stop inside the next element (begun at `begin`) leaves owed: its
// rest, or, when a pause braked on past its end into the held elements,
// the rest of the one the machine came to rest in; every element held
// behind that, each with its own line and feed rate; and `refused`, a new
// element that could not be held. The last runs at the program's feed rate
// at the resume, which is its own.
void owe_interrupted(const gcode_records& r, const gcode_entity& next, const pos& begin,
                     const gcode_entity* refused) {
    const int into = paused_ahead();
    pos carry{};
    if (into == 0) owe_rest(r, rest_of_element(next, begin, S.pt_now), &carry, S.fd_now, S.line_now);
    pos start = plus(begin, end_offset(r.software, next));
    float feed = S.fd_now;
    for (int k = 0; k < int(Q.held.size()); ++k) {
        const held_element& h = Q.held[k];
        if (h.feed_given) feed = h.feed;
        const float owed_feed = k + 1 == int(Q.held.size()) && !refused ? 0 : feed;
        if (k + 1 == into) owe_rest(r, rest_of_element(h.e, start, S.pt_now), &carry, owed_feed, h.line);
        // a flush holds a zero element last: nothing to owe
        if (k + 1 > into && !is_zero(h.e)) owe_after(r, h.e, &carry, owed_feed, h.line);
        start = plus(start, end_offset(r.software, h.e));
    }
    if (refused) owe_after(r, *refused, &carry, 0, S.line);
}

// The next element ended short of its end (a limit that came free): the
// held elements start where the machine stands. With one held element that
// is the new block's `e`, which is aimed at its target again from there;
// deeper queues run on shifted by the shortfall, as a relative program does.
void start_held_from_here(const gcode_records& r, const motion_request& request, const pos& start,
                          gcode_entity* e, pos* pt) {
    pos reached{};
    for (int axis = 0; axis < axis_count; ++axis)
        *coordinate(&reached, axis) =
            coordinate(S.world_now, axis) + coordinate(S.pt_now, axis) - coordinate(start, axis);
    const pos shortfall = difference(reached, Q.held.front().world);
    if (!any_axis(shortfall)) return;
    if (Q.held.size() > 1) {
        shift_held_start(r, shortfall);
        *r.world = plus(*r.world, shortfall);
        for (int axis = 0; axis < axis_count; ++axis)
            *coordinate(pt, axis) += coordinate(shortfall, axis) * r.ctrl->pty;
        return;
    }
    *r.world = reached;
    *pt = start_point(r);
    if (request.from_registers) *e = entity_from_registers(r);
    held_element& h = Q.held.front();
    h.e = *e;
    h.pt = *pt;
    h.world = *r.world;
    queued_move& m = Q.moves.front();
    m = queued_move{e->x, e->y, e->z, e->a, e->angle, m.object, m.feed};
}

// Buffered execution: the new element `e` is held behind the others, and
// while more are held than the look-ahead keeps, the next one runs with
// them as its successors. A flush, or a new element that cannot run (out
// of reach, or without a feed rate), runs them all, the last to a stop.
// `pt` is the new element's start and becomes its end. A stop or a pause
// leaves the rest of what was held owed (and the new element), holds
// nothing, and the machine stands where it stopped.
int run_buffered(const gcode_records& r, const motion_request& request, gcode_entity e, pos* pt, gcode_word* w) {
    const float feed = S.fd_ch == 1 ? r.ctrl->frate : feed_in_force();
    const bool out_of_reach = !element_within_reach(r, e);
    const bool refused = out_of_reach || lacks_feed(r, e, feed);
    hold(r, refused ? gcode_entity{} : e, feed, *pt, request.read_at);
    const size_t keep = refused || request.kind == block_kind::flush ? 0 : size_t(lookahead_depth(r) - 1);
    int status = status_done;
    while (Q.held.size() > keep) {
        gcode_entity next = next_to_run();
        const pos start = S.pt_now;
        pos begin = start;
        status = run_next(r, &next, &begin);
        const bool interrupted = is_stop_status(status) || status == status_pause || status == status_no_feed;
        // an element the kernel refused leaves the run there: nothing moved
        if (status == status_break || interrupted || status == status_unreachable) {
            if (status == status_break) {
                *w = {step_code, 100};
                status = gcode_stopped;
            }
            if (interrupted) owe_interrupted(r, next, begin, refused ? &e : nullptr);
            drop_held();
            *pt = S.pt_now;
            *r.world = S.world_now;
            return status;
        }
        if (status != status_done) start_held_from_here(r, request, start, &e, pt);
        take_next(r);
    }
    if (refused) {
        status = out_of_reach ? status_unreachable : status_no_feed;
        if (!out_of_reach) owe_element(r, e, 0, S.line);
        *pt = S.pt_now;
        *r.world = S.world_now;
        return status;
    }
    const pos d = end_offset(r.software, e);
    pt->x_pos += d.x_pos, pt->y_pos += d.y_pos, pt->z_pos += d.z_pos, pt->a_pos += d.a_pos;
    return status;
}

// The code that waited for an interrupted motion is owed with it: the next
// link of a hole or a tool change, or the code behind a flush.
void owe_word(const gcode_word& w) {
    if (w.ch == step_code || w.ch == 'M') S.owed.word = w;
}

// A block that sets a frame or starts a cycle moves nothing at its end.
bool frame_block(const gcode_records& r, pos* pt, gcode_word* w) {
    const bool frame = S.dcycle_init == 1 || S.set_coord == 1 || S.new_scale == 1;
    if (S.dcycle_init == 1) take_cycle_values(r, w);
    if (S.set_coord == 1) set_coordinates(r, pt);
    if (S.new_scale == 1) set_scale_centre(r);
    return frame;
}

// The machine position from the point the block ended at: offset + `pt`
// in absolute mode, the old position + `pt` in relative mode.
void update_world(const gcode_records& r, pos pt) {
    const int pty = r.ctrl->pty;
    for (int axis = 0; axis < axis_count; ++axis) {
        double* w = coordinate(r.world, axis);
        *w = (offset(r, axis) - *w) * pty + *w + *coordinate(&pt, axis);
    }
}

}  // namespace

void drop_held() {
    S.x_now = S.y_now = S.z_now = S.a_now = S.angle_now = 0;
    Q.moves.clear();
    Q.plans.clear();
    Q.held.clear();
}

bool is_stop_status(int status) { return status == status_estop || (status >= 3 && status <= 10); }

bool ends_the_call(int status) {
    return is_stop_status(status) || status == status_no_feed || status == status_unreachable;
}

void owe_element(const gcode_records& r, const gcode_entity& e, float feed, long line) {
    interrupted_motion& owed = S.owed;
    if (!moves_something(r, e) || owed.count == interrupted_motion::most) return;
    if (owed.count == 0) owed.line = line;
    owed.rest.push_back(e);
    owed.feed.push_back(feed);
    owed.lines.push_back(line);
    ++owed.count;
}

double* coordinate(pos* p, int axis) {
    double* fields[] = {&p->x_pos, &p->y_pos, &p->z_pos, &p->a_pos};
    return fields[axis];
}

double coordinate(const pos& p, int axis) {
    const double values[] = {p.x_pos, p.y_pos, p.z_pos, p.a_pos};
    return values[axis];
}

double offset(const gcode_setup* g, int cs, int axis) {
    const float offsets[] = {g->x_coord[cs], g->y_coord[cs], g->z_coord[cs], g->a_coord[cs]};
    return offsets[axis];
}

double get_move_val(double input, double world, double cs, double scale, double factor, int pty) {
    if (pty == 1) return scale + factor * (input - scale) - (world - cs);
    return input * factor;
}

double ang_of(double y, double x) { return x == 0 && y == 0 ? 0 : std::atan2(y, x); }

double get_ang(int rot, double x1, double y1, double x2, double y2) {
    constexpr double full_turn = 6.28318530718;
    if ((x1 == 0 && y1 == 0) || (x2 == 0 && y2 == 0)) return 0;
    double d = (std::atan2(y2, x2) - std::atan2(y1, x1)) * rot;
    if (std::fabs(std::fabs(d) - full_turn) < 1e-8 || std::fabs(d) < 1e-8) d = 0;
    return d > 0 ? rot * d : rot * (d + full_turn);
}

pos program_point(const gcode_records& r) {
    pos p{};
    for (int axis = 0; axis < axis_count; ++axis) *coordinate(&p, axis) = *coordinate(r.world, axis) - offset(r, axis);
    return p;
}

pos start_point(const gcode_records& r) { return r.ctrl->pty == 1 ? program_point(r) : pos{}; }

void show_position(const gcode_records& r, int item) {
    const pos p = program_point(r);
    const double pty = r.ctrl->pty;
    update_display(r.software, p.x_pos * pty, p.y_pos * pty, p.z_pos * pty, p.a_pos * pty, 0, 0, r.ctrl->frate, item);
}

void redraw_modes(const gcode_records& r) {
    if (S.show_modes) S.show_modes(r.software, r.ctrl, r.gcode);
}

gcode_entity entity_from_registers(const gcode_records& r) {
    gcode_entity e;
    e.type = S.ENT_TYPE;
    e.a = axis_move(r, axis_a);
    if (!is_arc(e.type)) {
        e.x = axis_move(r, axis_x), e.y = axis_move(r, axis_y), e.z = axis_move(r, axis_z);
        return e;
    }
    const arc_plane p = plane_of(e.type);
    const double end1 = axis_move(r, p.first), end2 = axis_move(r, p.second);
    const double c1 = centre_move(r, p.first), c2 = centre_move(r, p.second);
    *component(&e, p.first) = c1;
    *component(&e, p.second) = c2;
    *component(&e, p.linear) = axis_move(r, p.linear);
    e.angle = get_ang(S.rot, -c1, -c2, end1 - c1, end2 - c2);
    return e;
}

int run_block(const gcode_records& r, const motion_request& request, gcode_word* w) {
    gcode_entity e = request.from_registers ? entity_from_registers(r) : request.entity;
    pos pt = start_point(r);
    const pos before = *r.world;
    int status = status_done;
    if (request.kind == block_kind::line_end && frame_block(r, &pt, w)) {
        // nothing moves
    } else if (request.kind == block_kind::flush ||
               (request.kind != block_kind::exact_stop && cv_buffering(r.ctrl))) {
        status = run_buffered(r, request, e, &pt, w);
    } else {
        status = run_plain(r, e, request.read_at, &pt, w);
        // while a cycle is on, every block ends with a hole at its end
        // point: now, or when an interrupted program resumes
        if (status != status_unreachable && w->ch == gcode_end_of_line && (S.dcycle81 == 1 || S.dcycle83 == 1))
            *w = {step_code, S.dcycle81 == 1 ? 151.0 : 156.0};
    }
    if (status == status_pause) {
        // a hole goes on to its retract; anything else stops after this element
        if (S.drilling == 1) {
            S.pause_after_hole = 1;
        } else {
            owe_word(*w);
            *w = {'M', 0};
        }
    }
    if (ends_the_call(status)) {
        S.init_M00 = 1;
        if (status != status_unreachable) owe_word(*w);
    }
    update_world(r, pt);
    if (request.kind == block_kind::line_end && S.set_coord == 1) {
        S.set_coord = 0;
        if (within_reach(r, *r.world)) {
            shift_held_start(r, difference(*r.world, before));
        } else {
            *r.world = before;
            status = status_unreachable;
        }
        show_position(r, 7);
    }
    if (S.par == 0) S.new_X = S.new_Y = S.new_Z = S.new_A = S.new_I = S.new_J = S.new_K = S.new_R = 0;
    return status;
}
