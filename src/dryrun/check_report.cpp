// What a dry run hands back to the console's check: the toolpath thinned
// to what a screen can draw and the times its elements began, both kept
// within a fixed bound however long the program is.
//
// The path is kept as straight segments. Pieces that continue one another
// within the tolerance become one segment; a segment that lies, end for
// end, in the same cells of a grid of the tolerance as one kept before
// adds nothing (the passes of a pocket over the same ground). When more
// than `most_segments` are kept, the tolerance doubles and the kept ones
// are sifted again, so a dense program ends as a coarser picture of itself,
// never as a longer file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dryrun/dryrun.h"

namespace {

double distance_to_segment(const double p[3], const double a[3], const double b[3]) {
    double ab[3], ap[3], len2 = 0, dot = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        len2 += ab[k] * ab[k];
        dot += ab[k] * ap[k];
    }
    const double f = len2 > 0 ? std::clamp(dot / len2, 0.0, 1.0) : 0;
    double d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (ap[k] - f * ab[k]) * (ap[k] - f * ab[k]);
    return std::sqrt(d2);
}

bool same_point(const double a[3], const double b[3], double tolerance) {
    return std::fabs(a[0] - b[0]) <= tolerance && std::fabs(a[1] - b[1]) <= tolerance &&
           std::fabs(a[2] - b[2]) <= tolerance;
}

std::int64_t cell(double v, double size) { return std::llround(std::clamp(v / size, -1e15, 1e15)); }

}  // namespace

std::size_t check_report::cell_key_hash::operator()(const cell_key& k) const {
    std::size_t h = 1469598103934665603ULL;
    for (std::int64_t v : k.cells) h = (h ^ std::size_t(v)) * 1099511628211ULL;
    return h ^ std::size_t(k.rapid);
}

check_report::cell_key check_report::key_of(const check_report::segment& s) const {
    cell_key k{};
    for (int axis = 0; axis < 3; ++axis) {
        k.cells[axis] = cell(s.from[axis], tolerance_);
        k.cells[3 + axis] = cell(s.to[axis], tolerance_);
    }
    // a segment and the same one run backwards are one
    if (std::lexicographical_compare(k.cells.begin() + 3, k.cells.end(), k.cells.begin(), k.cells.begin() + 3))
        std::rotate(k.cells.begin(), k.cells.begin() + 3, k.cells.end());
    k.rapid = s.rapid;
    return k;
}

void check_report::keep(const segment& s) {
    if (!cells_.insert(key_of(s)).second) return;
    kept_.push_back(s);
    while (kept_.size() > most_segments) coarsen();
}

void check_report::coarsen() {
    tolerance_ *= 2;
    std::vector<segment> before;
    before.swap(kept_);
    cells_.clear();
    for (const segment& s : before)
        if (cells_.insert(key_of(s)).second) kept_.push_back(s);
    std::vector<hole_point> holes;
    holes.swap(holes_);
    hole_cells_.clear();
    for (const hole_point& h : holes)
        if (hole_cells_.insert(hole_key(h.at)).second) holes_.push_back(h);
}

check_report::cell_key check_report::hole_key(const double at[3]) const {
    return {{cell(at[0], tolerance_), cell(at[1], tolerance_), cell(at[2], tolerance_), 0, 0, 0}, false};
}

void check_report::flush() {
    if (open_) keep(open_segment_);
    open_ = false;
    joints_ = 0;
}

void check_report::begins_at(const double at[3], bool rapid, long line) {
    const bool continues = open_ && open_segment_.rapid == rapid && same_point(open_segment_.to, at, tolerance_);
    if (!continues) {
        flush();
        std::copy(at, at + 3, open_segment_.to);
    }
    standing_ = true;
    rapid_ = rapid;
    line_ = line;
}

void check_report::moved_to(const double at[3]) {
    if (!standing_) return;
    if (open_ && open_segment_.rapid == rapid_ && joints_ < most_joints && takes(at)) {
        // a joint on the longer segment is no farther from any later one than
        // its end is (the distance to a segment is convex), so only a bend is kept
        if (distance_to_segment(open_segment_.to, open_segment_.from, at) > tolerance_ * 1e-6)
            joint_[joints_++] = {open_segment_.to[0], open_segment_.to[1], open_segment_.to[2]};
        std::copy(at, at + 3, open_segment_.to);
        return;
    }
    const segment from_here{{open_segment_.to[0], open_segment_.to[1], open_segment_.to[2]}, {}, rapid_, line_};
    flush();
    open_segment_ = from_here;
    std::copy(at, at + 3, open_segment_.to);
    open_ = true;
}

// Whether the open segment may end at `at` instead: every point it passed
// through stays within the tolerance of the longer segment.
bool check_report::takes(const double at[3]) const {
    if (distance_to_segment(open_segment_.to, open_segment_.from, at) > tolerance_) return false;
    for (int j = 0; j < joints_; ++j)
        if (distance_to_segment(joint_[j].data(), open_segment_.from, at) > tolerance_) return false;
    return true;
}

void check_report::hole(const double at[3]) {
    if (!hole_cells_.insert(hole_key(at)).second) return;
    holes_.push_back({{at[0], at[1], at[2]}});
    while (holes_.size() > most_holes) coarsen();
}

void check_report::element_begins(double seconds) {
    if (elements_ % stride_ == 0) {
        times_.push_back({elements_, seconds});
        if (times_.size() > most_times) {
            // every other one goes: the times stay evenly spread over the run
            std::size_t kept = 0;
            for (std::size_t i = 0; i < times_.size(); i += 2) times_[kept++] = times_[i];
            times_.resize(kept);
            stride_ *= 2;
        }
    }
    ++elements_;
}

bool check_report::write(std::FILE* out) {
    flush();
    std::fprintf(out, "N %lld %.9g\n", static_cast<long long>(elements_), tolerance_);
    for (const element_time& t : times_) std::fprintf(out, "T %lld %.9g\n", static_cast<long long>(t.element), t.seconds);
    for (const segment& s : kept_)
        std::fprintf(out, "S %d %ld %.9g %.9g %.9g %.9g %.9g %.9g\n", s.rapid ? 1 : 0, s.line, s.from[0], s.from[1],
                     s.from[2], s.to[0], s.to[1], s.to[2]);
    for (const hole_point& h : holes_) std::fprintf(out, "H %.9g %.9g %.9g\n", h.at[0], h.at[1], h.at[2]);
    return std::fflush(out) == 0 && !std::ferror(out);
}
