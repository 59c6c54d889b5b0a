// Thinning a toolpath to what its picture can show, as the points come.
//
// From the last kept vertex A every point P seen since leaves a cone of
// directions in which a straight line from A passes within the tolerance
// t of P: the direction of P, give or take asin(t / |AP|). A new point is
// taken while its own direction lies inside the cone of all points before
// it (so the line A -> P passes them all) and it is no nearer to A than
// the farthest one less t (so the line does not stop short of them); the
// cone then narrows to its own. Otherwise the last point taken becomes a
// vertex and the search starts again from there.
//
//        A ----------------------- P        cone: directions from A that
//          \  .    .     .   .   /          pass within t of every taken
//           `----------------- '            point
#include <cmath>

#include "dryrun/dryrun.h"

namespace {

constexpr double pi = 3.14159265358979;

double distance(view_point a, view_point b) { return std::hypot(b.u - a.u, b.v - a.v); }

}  // namespace

bool polyline_thinner::accepts(view_point p, double tolerance) {
    const view_point a = kept_.back().at;
    const double d = distance(a, p);
    if (d < reach_ - tolerance) return false;  // back along the way: the turn is a vertex
    if (d <= tolerance) return true;           // still beside the vertex
    const double direction = std::atan2(p.v - a.v, p.u - a.u);
    const double half = std::asin(tolerance / d);
    if (!aimed_) {
        aimed_ = true;
        aim_ = direction;
        spread_ = half;
        return true;
    }
    const double off = std::remainder(direction - aim_, 2 * pi);
    if (std::fabs(off) > spread_) return false;
    const double low = std::fmax(-spread_, off - half);
    const double high = std::fmin(spread_, off + half);
    aim_ += (low + high) / 2;
    spread_ = (high - low) / 2;
    return true;
}

void polyline_thinner::add(view_point p, double tolerance) {
    if (!drawing_) {
        kept_.push_back({p, true});
        drawing_ = true;
        pending_ = aimed_ = false;
        reach_ = 0;
        return;
    }
    if (!accepts(p, tolerance)) {
        // the last point taken is a vertex; from it, p is the first point
        kept_.push_back({candidate_, false});
        aimed_ = false;
        reach_ = 0;
        accepts(p, tolerance);
    }
    candidate_ = p;
    pending_ = true;
    reach_ = std::fmax(reach_, distance(kept_.back().at, p));
}

void polyline_thinner::lift() {
    if (pending_) kept_.push_back({candidate_, false});
    drawing_ = pending_ = false;
}

std::vector<polyline_thinner::vertex> polyline_thinner::vertices() const {
    std::vector<vertex> all = kept_;
    if (pending_) all.push_back({candidate_, false});
    return all;
}
