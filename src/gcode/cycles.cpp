// Drilling cycles G81 and G83: once started, every block that moves is
// followed by one hole at its end point. A hole is a chain of step codes,
// each moving Z to one height and naming the next:
//
//     G81: 151 rapid to R -> 152 feed to Z -> 153 rapid to R -> 154 done
//     G83: 156 rapid to R -> 157 feed one peck deeper -> 158 rapid to R
//          -> 159 rapid back to the last depth -> 157 ... the last peck
//          ends at Z -> 153 -> 154
#include <cmath>
#include <initializer_list>

#include "gcode/gcode.h"
#include "kernel/kernel.h"

namespace {

gcode_state& S = interpreter;

enum step : int {
    start81 = 150,
    to_retract = 151,
    to_bottom = 152,
    retract = 153,
    hole_done = 154,
    start83 = 155,
    peck_start = 156,
    peck = 157,
    peck_retract = 158,
    peck_return = 159,
};

// Sets up a Z motion of the hole to program height `h` in mode `type`,
// with `next` as the step after it. The height is scaled about the scale
// centre in either positioning mode: in relative mode the register holds
// the unscaled distance that the scale factor then stretches to it.
void z_step(const gcode_records& r, gcode_word* w, double h, int type, int next, motion_request* request) {
    S.ENT_TYPE = type;
    const double z_now = r.world->z_pos - r.gcode->z_coord[r.ctrl->cs];
    const double target = S.scale.z_pos + S.factor * (h - S.scale.z_pos);
    S.Z = r.ctrl->pty == 1 ? h : S.factor == 0 ? 0 : (target - z_now) / S.factor;
    S.new_Z = 1;
    *w = {step_code, static_cast<double>(next)};
    request->kind = block_kind::step;
    request->from_registers = true;
}

// The machine's Z at program height `h`, where z_step takes it.
double machine_height(const gcode_records& r, double h) {
    const double z_now = r.world->z_pos - r.gcode->z_coord[r.ctrl->cs];
    const double target = S.scale.z_pos + S.factor * (h - S.scale.z_pos);
    return r.world->z_pos + (target - z_now);
}

// Every height of a hole lies between its retract plane and its bottom:
// when the machine can reach both, it reaches every peck. A hole that
// reaches beyond is refused as a move there would be, before anything of
// it moves; G83 would otherwise peck towards such a bottom for ever.
bool hole_within_reach(const gcode_records& r) {
    for (double h : {S.dcycleR, S.dcycleZ}) {
        pos p = *r.world;
        p.z_pos = machine_height(r, h);
        if (!within_reach(r, p)) return false;
    }
    return true;
}

// The program stops at a refused hole as at a refused move.
int refuse_hole() {
    S.init_M00 = 1;
    return status_unreachable;
}

void begin_hole() {
    S.drilling = 1;
    S.ent_holder = S.ENT_TYPE;
}

// The next peck depth and the step after it. A peck depth of 0 drills the
// hole in one feed, so that the cycle ends. A rest that equals a peck up to
// rounding is the last peck, not a peck and a move of nothing.
int next_peck() {
    constexpr double rounding = 1e-9;
    const bool more = S.dcycleQ > 0 && std::fabs(S.dcycleZ - S.dtemp) > S.dcycleQ + rounding;
    if (!more) {
        S.dtemp = S.dcycleZ;
        return retract;
    }
    S.dtemp += S.dcycleZ - S.dtemp < 0 ? -S.dcycleQ : S.dcycleQ;
    return peck_retract;
}

void arm(const gcode_records& r, int* cycle) {
    *cycle = 1;
    S.dcycle_init = S.par = 1;
    if (r.ctrl->pty == 1) S.fd_ch = 1;
}

}  // namespace

void drilling_word(const gcode_records& r, gcode_word* w, int g, motion_request* request) {
    if (g == 80) {
        S.dcycle81 = S.dcycle83 = 0;
    } else if (g == 81 && S.dcycle81 != 1) {
        S.dcycle83 = 0;
        raise_step_code(r, w, start81, request);
    } else if (g == 83 && S.dcycle83 != 1) {
        S.dcycle81 = 0;
        raise_step_code(r, w, start83, request);
    }
}

void take_cycle_values(const gcode_records& r, gcode_word* w) {
    S.dcycle_init = 0;
    if (S.new_Z) S.dcycleZ = S.Z;
    if (S.new_R) S.dcycleR = S.R;
    // a peck shorter than one Z step would peck for ever: it drills in one feed
    if (S.new_Q) S.dcycleQ = std::fabs(S.Q) < r.hardware->z_per_step ? 0 : std::fabs(S.Q);
    *w = {step_code, S.dcycle81 == 1 ? double(to_retract) : double(peck_start)};
}

bool inside_a_hole(int code) {
    return (code >= to_bottom && code <= hole_done) || (code >= peck && code <= peck_return);
}

int drilling_step(const gcode_records& r, gcode_word* w, int code, int result, motion_request* request) {
    switch (code) {
    case start81: arm(r, &S.dcycle81); break;
    case start83: arm(r, &S.dcycle83); break;
    case to_retract:
        if (!hole_within_reach(r)) return refuse_hole();
        begin_hole();
        z_step(r, w, S.dcycleR, element_rapid, to_bottom, request);
        break;
    case to_bottom: z_step(r, w, S.dcycleZ, element_line, retract, request); break;
    case retract: z_step(r, w, S.dcycleR, element_rapid, hole_done, request); break;
    case hole_done:
        S.ENT_TYPE = S.ent_holder;
        S.drilling = 0;
        if (S.pause_after_hole == 1) {
            S.pause_after_hole = 0;
            S.init_M00 = 1;
            return gcode_stopped;
        }
        break;
    case peck_start:
        if (!hole_within_reach(r)) return refuse_hole();
        begin_hole();
        S.dtemp = S.dcycleR;
        z_step(r, w, S.dcycleR, element_rapid, peck, request);
        break;
    case peck: {
        const int next = next_peck();
        z_step(r, w, S.dtemp, element_line, next, request);
        break;
    }
    case peck_retract: z_step(r, w, S.dcycleR, element_rapid, peck_return, request); break;
    case peck_return: z_step(r, w, S.dtemp, element_rapid, peck, request); break;
    default: break;
    }
    return result;
}
