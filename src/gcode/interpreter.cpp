// The word interpreter: pending resets, the word stage with its G, M and
// step-code tables, and the loop that lets each word's motion run before
// the next word acts.
#include <cmath>
#include <limits>

#include "gcode/gcode.h"
#include "kernel/kernel.h"
#include "operator/operator.h"
#include "setup/setup.h"
#include "utilities/utilities.h"

gcode_state interpreter;

void reset_gcode_state() { interpreter = gcode_state{}; }

void forget_interrupted_motion() {
    interpreter.owed = interrupted_motion{};
    interpreter.pause_after_hole = 0;
}

bool motion_owed() { return interpreter.owed.armed && interpreter.owed.count > 0; }

namespace {

int outputs_on(const control* ctrl) {
    return (ctrl->M03 == 1 ? 1 : 0) | (ctrl->M07 == 1 ? 2 : 0) | (ctrl->M08 == 1 ? 4 : 0) | (ctrl->M10 == 1 ? 8 : 0);
}

}  // namespace

int outputs_to_restore(const control* ctrl) {
    return interpreter.owed.armed ? interpreter.owed.outputs & ~outputs_on(ctrl) : 0;
}

void change_interpreter_units(const soft_setup* software, int units, int a_units) {
    gcode_state& s = interpreter;
    interrupted_motion& owed = s.owed;
    auto length = [&](double* v) { *v = change_unit(software, *v, units); };
    auto aux = [&](double* v) { *v = change_aux_unit(software, *v, a_units); };
    auto point = [&](pos* p) { change_pt_units(software, p, units, a_units); };
    auto element = [&](double* x, double* y, double* z, double* a) {
        for (double* v : {x, y, z}) length(v);
        aux(a);
    };
    for (double* v : {&s.X, &s.Y, &s.Z, &s.I, &s.J, &s.K, &s.R, &s.Q, &s.dcycleZ, &s.dcycleR, &s.dcycleQ, &s.dtemp})
        length(v);
    aux(&s.A);
    for (pos* p : {&s.scale, &s.pt_now, &s.world_now, &owed.stop}) point(p);
    element(&s.x_now, &s.y_now, &s.z_now, &s.a_now);
    for (int i = 0; i < owed.count; ++i) {
        gcode_entity& e = owed.rest[i];
        element(&e.x, &e.y, &e.z, &e.a);
        owed.feed[i] = static_cast<float>(change_unit(software, owed.feed[i], units));
    }
    s.cur_sp = static_cast<float>(change_unit(software, s.cur_sp, units));
    s.fd_now = static_cast<float>(change_unit(software, s.fd_now, units));
}

namespace {

gcode_state& S = interpreter;

constexpr int inch = 1, millimetre = 2;
// A dwell longer than this is cut to it: a program cannot hold the machine
// for ever, and an hour is far beyond any dwell a cut needs.
constexpr double longest_dwell_s = 3600;

// Step codes (the word stage's own numbers for actions that may have to
// wait for the buffered element).
enum step : int {
    program_stop = 100,
    program_end = 101,
    program_rerun = 102,
    tool_change_second = 110,
    output1_on = 120,
    output1_off = 121,
    output2_on = 122,
    output3_on = 124,
    outputs23_off = 125,
    output4_on = 126,
    output4_off = 127,
    follow_first = 130,  // + a_follow 0..3
    turn_first = 103,  // + the turn: M100..M106 wait for the look-ahead like outputs
    turn_last = 109,
    to_inches = 140,
    to_millimetres = 141,
    dwell_step = 142,
    drilling_first = 150,
    drilling_last = 159,
};

// The M30 reset ends a program; the stop reset (also after M30) drops the
// buffered element, which leaves it starting where the machine stands.
void pending_resets(const gcode_records& r) {
    if (S.init_M30 == 1) {
        S.scale = pos{};
        S.dcycleZ = S.dcycleR = S.dcycleQ = 0;
        S.factor = 1;
        S.new_scale = S.dwell = S.new_tool = S.dcycle81 = S.dcycle83 = S.par = 0;
        S.ent_type_now = S.ENT_TYPE = 0;
        S.arc = 1;
        S.rot = -1;
        forget_interrupted_motion();
    }
    if (S.init_M00 == 1 || S.init_M30 == 1) {
        S.init_M00 = S.init_M30 = 0;
        drop_held();
        S.fd_ch = 1;
        S.world_now = *r.world;
        S.pt_now = start_point(r);
    }
}

// ---- registers ----
void take_register(const gcode_records& r, const gcode_word& w) {
    struct reg {
        int letter;
        double* value;
        int* flag;
    };
    const reg registers[] = {{'X', &S.X, &S.new_X}, {'Y', &S.Y, &S.new_Y}, {'Z', &S.Z, &S.new_Z},
                             {'I', &S.I, &S.new_I}, {'J', &S.J, &S.new_J}, {'K', &S.K, &S.new_K},
                             {'R', &S.R, &S.new_R}, {'Q', &S.Q, &S.new_Q}, {'A', &S.A, &S.new_A}};
    for (const reg& g : registers) {
        const bool aux = g.value == &S.A;
        const int letter = aux ? r.software->a_label : g.letter;
        if (w.ch != letter || (aux && r.software->a_status != 1)) continue;
        *g.value = w.num;
        *g.flag = 1;
        S.par = 1;
    }
}

// A feed rate is a finite speed; a negative one would ask the kernel for
// the highest speed the axes allow and turn every feed move into a dash.
// A feed beyond what a float holds is as fast as the axes allow, which the
// kernel makes of the largest float too.
void take_feed_rate(const gcode_records& r, double num) {
    if (num < 0) return;
    const double per_second = r.software->time == 60 ? num / 60 : num;
    r.ctrl->frate = static_cast<float>(std::fmin(per_second, std::numeric_limits<float>::max()));
    if (cv_buffering(r.ctrl))
        S.fd_ch = 1;
    else
        update_display(r.software, 0, 0, 0, 0, 0, 0, r.ctrl->frate, 6);
}

// ---- codes ----
void raise_unless(bool in_force, const gcode_records& r, gcode_word* w, int code, motion_request* request) {
    if (!in_force) raise_step_code(r, w, code, request);
}

// G60 with an element buffered: it runs on its own, to a stop, at the
// programmed feed rate; the look-ahead starts afresh after it. A deeper
// look-ahead runs what it holds as a flush does.
void exact_stop(const gcode_records& r, gcode_word* w, motion_request* request) {
    if (r.ctrl->cvv == 1) {
        r.ctrl->cvv = 0;
        redraw_modes(r);
    }
    if (S.line_by_line == 1 || S.dcycle81 == 1 || S.dcycle83 == 1) return;
    // a deeper look-ahead runs all it holds, the last to a stop
    if (!S.queue.held.empty()) {
        w->ch = spent_word;
        request->kind = block_kind::flush;
        request->entity = gcode_entity{};
        return;
    }
    const gcode_entity held{S.x_now, S.y_now, S.z_now, S.a_now, S.angle_now, S.ent_type_now};
    if (held.x == 0 && held.y == 0 && held.z == 0 && held.a == 0 && held.angle == 0) return;
    *r.world = S.world_now;
    drop_held();
    S.ent_type_now = 0;
    S.fd_ch = 1;
    w->ch = spent_word;
    request->kind = block_kind::exact_stop;
    request->entity = held;
    request->read_at = S.read_now;
}

// Returns the word's result: 1, or 21 for a number without a meaning.
int g_code(const gcode_records& r, gcode_word* w, motion_request* request) {
    const int g = static_cast<int>(std::trunc(w->num));
    control* c = r.ctrl;
    switch (g) {
    case 0: S.ENT_TYPE = element_rapid; break;
    case 1: S.ENT_TYPE = element_line; break;
    case 2:
    case 3:
        S.ENT_TYPE = S.arc;
        S.rot = g == 2 ? -1 : 1;
        break;
    case 4: S.dwell = 1; break;
    case 17: S.arc = element_arc_xy; break;
    case 18: S.arc = element_arc_zx; break;
    case 19: S.arc = element_arc_yz; break;
    case 20:
    case 74: raise_unless(r.software->units == inch, r, w, to_inches, request); break;
    case 21:
    case 75: raise_unless(r.software->units == millimetre, r, w, to_millimetres, request); break;
    case 43: S.new_tool = 1; break;
    case 49: cancel_tool(r); break;
    case 50: S.factor = 1; break;
    case 51: S.new_scale = 1; break;
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59: select_coordinate_system(r, g - 53); break;
    case 60: exact_stop(r, w, request); break;
    case 64:
        if (c->cvv != 1) {
            c->cvv = 1;
            redraw_modes(r);
        }
        break;
    case 70:
    case 71:
    case 72:
    case 73: raise_unless(r.software->a_follow == g - 70, r, w, follow_first + g - 70, request); break;
    case 80:
    case 81:
    case 83: drilling_word(r, w, g, request); break;
    case 90: absolute_positioning(r); break;
    case 91: relative_positioning(r); break;
    case 92:
        if (c->cs == 0) S.par = S.set_coord = 1;
        break;
    default: return gcode_unknown;
    }
    return status_done;
}

// M100..M106: the coordinate system turns as in the rotation menu, the
// machine position with it.
// The look-ahead was flushed first, so the machine stands at the turned
// position and the empty held element starts there.
void turn(const gcode_records& r, int code) {
    turn_coordinate_system(r.software, r.hardware, r.world, code - turn_first + 1);
    S.world_now = *r.world;
    S.pt_now = start_point(r);
    show_position(r, 7);
}

int m_code(const gcode_records& r, gcode_word* w, motion_request* request) {
    const int m = static_cast<int>(std::trunc(w->num));
    const control* c = r.ctrl;
    switch (m) {
    case 0: raise_step_code(r, w, program_stop, request); break;
    case 3: raise_unless(c->M03 == 1, r, w, output1_on, request); break;
    case 5: raise_unless(c->M03 == 0, r, w, output1_off, request); break;
    case 6:
        request->kind = block_kind::step;
        request->entity = tool_change_z(r);
        *w = {step_code, tool_change_second};
        break;
    case 7: raise_unless(c->M07 == 1, r, w, output2_on, request); break;
    case 8: raise_unless(c->M08 == 1, r, w, output3_on, request); break;
    case 9: raise_unless(c->M07 == 0 && c->M08 == 0, r, w, outputs23_off, request); break;
    case 10: raise_unless(c->M10 == 1, r, w, output4_on, request); break;
    case 11: raise_unless(c->M10 == 0, r, w, output4_off, request); break;
    case 30: raise_step_code(r, w, program_end, request); break;
    case 99: raise_step_code(r, w, program_rerun, request); break;
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
    case 106: raise_step_code(r, w, turn_first + m - 100, request); break;
    default: return gcode_unknown;
    }
    return status_done;
}

// ---- step codes ----
void switch_io(const gcode_records& r, int output, bool on, int* state) {
    switch_output(r.hardware, output, on);
    *state = on ? 1 : 0;
}

// Every value the interpreter holds in the old units, then the records.
void change_program_units(const gcode_records& r, int units) {
    r.ctrl->frate = static_cast<float>(change_unit(r.software, r.ctrl->frate, units));
    change_interpreter_units(r.software, units, units);
    change_pt_units(r.software, r.world, units, units);
    change_gcode_units(r.software, r.gcode, units, units);
    change_units(r.hardware, r.software, units, units);
    redraw_modes(r);
}

// G4's wait. Returns 1, 22 (pause key, or an abort after the break key) or
// 12 (E-stop).
int dwell(const gcode_records& r) {
    show_position(r, 7);
    S.dwell = 0;
    const double seconds = std::fmin(std::fmax(S.dwell_ms / 1000, 0), longest_dwell_s);
    const int status = pause(r.hardware, r.software, static_cast<float>(seconds), &r.ctrl->frate);
    if ((status == status_break && ask_abort()) || status == status_pause) {
        S.init_M00 = 1;
        return gcode_stopped;
    }
    if (status == status_estop) {
        S.init_M00 = 1;
        return status_estop;
    }
    return status_done;
}

// Performs step code `code`; returns its result or `result` unchanged.
int perform_step(const gcode_records& r, gcode_word* w, int code, int result, motion_request* request) {
    control* c = r.ctrl;
    switch (code) {
    case program_stop: S.init_M00 = 1; return gcode_stopped;
    case program_end:
    case program_rerun:
        // an ended program owes nothing, not even to the next question
        S.init_M30 = 1;
        forget_interrupted_motion();
        return code == program_end ? gcode_end : gcode_rerun;
    case tool_change_second:
        request->kind = block_kind::step;
        request->entity = tool_change_xy(r);
        *w = {'M', 0};
        return result;
    case output1_on:
    case output1_off: switch_io(r, 1, code == output1_on, &c->M03); break;
    case output2_on: switch_io(r, 2, true, &c->M07); break;
    case output3_on: switch_io(r, 3, true, &c->M08); break;
    case outputs23_off:
        switch_io(r, 2, false, &c->M07);
        switch_io(r, 3, false, &c->M08);
        break;
    case output4_on:
    case output4_off: switch_io(r, 4, code == output4_on, &c->M10); break;
    case follow_first:
    case follow_first + 1:
    case follow_first + 2:
    case follow_first + 3: r.software->a_follow = code - follow_first; return result;
    case to_inches: change_program_units(r, inch); return result;
    case to_millimetres: change_program_units(r, millimetre); return result;
    case dwell_step: return dwell(r);
    default:
        if (code >= turn_first && code <= turn_last) turn(r, code);
        if (code >= drilling_first && code <= drilling_last) return drilling_step(r, w, code, result, request);
        return result;
    }
    redraw_modes(r);
    return result;
}

// One pass of the word stage over `w`. Returns the call's result so far;
// `request` says when a motion must run before the next pass.
int word_stage(const gcode_records& r, gcode_word* w, int result, motion_request* request) {
    take_register(r, *w);
    if (w->ch == 'F') take_feed_rate(r, w->num);
    if (S.dwell == 1 && w->ch != 'P') S.dwell = 0;
    if (S.dwell == 1 && w->ch == 'P') {
        S.dwell_ms = w->num;
        raise_step_code(r, w, dwell_step, request);
    }
    if (S.new_scale == 1 && w->ch == gcode_end_of_line) S.par = S.new_scale = 0;
    if (S.new_scale == 1 && w->ch == 'P') S.factor = w->num;
    if (S.new_tool == 1) {
        S.new_tool = 0;
        if (w->ch == 'P') select_tool(r, w->num);
    }
    if (w->ch == 'G') result = g_code(r, w, request);
    if (w->ch == 'M') result = m_code(r, w, request);
    // a code behind a motion waits for it
    if (request->kind != block_kind::none) return result;
    if (w->ch == step_code) {
        const int code = static_cast<int>(w->num);
        w->ch = spent_word;
        result = perform_step(r, w, code, result, request);
    }
    return result;
}

}  // namespace

void raise_step_code(const gcode_records& r, gcode_word* word, int code, motion_request* request) {
    *word = {step_code, static_cast<double>(code)};
    if (!cv_buffering(r.ctrl)) return;
    request->kind = block_kind::flush;
    request->entity = gcode_entity{};
}

bool cv_buffering(const control* ctrl) {
    return ctrl->cvv == 1 && S.line_by_line == 0 && S.dcycle81 != 1 && S.dcycle83 != 1;
}

namespace {

// Runs the motion `request` asks for and lets word `w` act after it, over
// and over, until a pass starts no motion. Returns the call's result.
int work(const gcode_records& r, gcode_word w, motion_request request, int result) {
    for (;;) {
        if (request.kind != block_kind::none) {
            result = run_block(r, request, &w);
            if (ends_the_call(result)) return result;
            request = motion_request{};
        }
        result = word_stage(r, &w, result, &request);
        if (request.kind == block_kind::none) return result;
    }
}

// A stop the program may resume from keeps the outputs it had on and the
// point where the machine stood.
// A stop on the way back to an earlier stop point keeps that point.
void arm_resume(const gcode_records& r, int result) {
    if (result != gcode_stopped && result != status_no_feed && !is_stop_status(result)) return;
    if (S.owed.armed) return;
    S.owed.armed = true;
    S.owed.stop = *r.world;
    S.owed.outputs = outputs_on(r.ctrl);
}

void restore_outputs(const gcode_records& r, int outputs) {
    int* states[] = {&r.ctrl->M03, &r.ctrl->M07, &r.ctrl->M08, &r.ctrl->M10};
    for (int output = 1; output <= 4; ++output)
        if (outputs & (1 << (output - 1))) switch_io(r, output, true, states[output - 1]);
    redraw_modes(r);
}

// Where the operator moved the machine while the program stood, it comes
// back to the stop point along the break dialog's safe path.
int back_to_stop(const gcode_records& r, const pos& stop) {
    bool away = false;
    for (int axis = 0; axis < axis_count; ++axis)
        away = away || std::fabs(coordinate(stop, axis) - coordinate(*r.world, axis)) > 1e-9;
    if (!away) return status_done;
    const pos origin = *r.world;
    pos pt = start_point(r), target = pt;
    for (int axis = 0; axis < axis_count; ++axis)
        *coordinate(&target, axis) += coordinate(stop, axis) - coordinate(origin, axis);
    float rp, a_rp;
    release_planes(r, origin, &rp, &a_rp);
    const pos from = pt;
    const int status = return_to(r.hardware, r.software, rp, a_rp, &pt, target);
    for (int axis = 0; axis < axis_count; ++axis)
        *coordinate(r.world, axis) += coordinate(pt, axis) - coordinate(from, axis);
    return status;
}

// The code that waited behind the owed elements waits for them again: the
// last of them is held by the look-ahead like any element, and a program
// end or restart (M30, M99, a chain) acts only once it has been cut.
int work_owed_word(const gcode_records& r, gcode_word w, int status) {
    motion_request request;
    if (w.ch == step_code) raise_step_code(r, &w, static_cast<int>(w.num), &request);
    return work(r, w, request, status);
}

// The run starts again after a stop: what the program owes the part is
// done first, in order, and a stop on the way leaves the rest owed again.
int resume(const gcode_records& r) {
    const interrupted_motion owed = S.owed;
    forget_interrupted_motion();
    restore_outputs(r, owed.outputs & ~outputs_on(r.ctrl));
    int status = back_to_stop(r, owed.stop);
    if (status != status_done) {
        S.owed = owed;
        S.init_M00 = 1;
        return status == status_break || status == status_pause ? gcode_stopped : status;
    }
    // a hole interrupted between its links goes on as a hole
    if (owed.word.ch == step_code && inside_a_hole(static_cast<int>(owed.word.num))) S.drilling = 1;
    gcode_word w{spent_word, 0};
    int i = 0;
    for (; i < owed.count && w.ch == spent_word && !ends_the_call(status); ++i) {
        const bool last = i == owed.count - 1;
        const motion_request request{last ? block_kind::step : block_kind::exact_stop, false, owed.rest[i],
                                     owed.lines[i]};
        const float program_feed = r.ctrl->frate;
        if (owed.feed[i] > 0) r.ctrl->frate = owed.feed[i];
        status = run_block(r, request, &w);
        if (owed.feed[i] > 0) r.ctrl->frate = program_feed;
    }
    if (ends_the_call(status) || w.ch != spent_word) {
        // stopped again: what was not reached is still owed, after the new rest
        for (; i < owed.count; ++i) owe_element(r, owed.rest[i], owed.feed[i], owed.lines[i]);
        if (owed.word.ch != spent_word) S.owed.word = owed.word;
        if (ends_the_call(status)) return status;
        return work(r, w, motion_request{}, status);
    }
    return work_owed_word(r, owed.word, status);
}

}  // namespace

int do_gcode(hard_setup* hardware, soft_setup* software, gcode_setup* gcode, control* ctrl, pos* world, int ch,
             double num) {
    const gcode_records r{hardware, software, gcode, ctrl, world};
    pending_resets(r);
    int result = status_done;
    if (ch == gcode_single_block || ch == gcode_continuous) {
        S.line_by_line = ch == gcode_single_block ? 1 : 0;
        if (S.owed.armed) result = resume(r);
    } else if (ch != step_code && std::isfinite(num)) {
        // S is the interpreter's own mark for step codes, never a program
        // word; a number that is not finite would drive the machine nowhere
        motion_request request;
        if (ch == gcode_end_of_line && S.par == 1) {
            S.par = 0;
            request.kind = block_kind::line_end;
            request.from_registers = true;
        }
        result = work(r, gcode_word{ch, num}, request, status_done);
    }
    arm_resume(r, result);
    return result;
}
