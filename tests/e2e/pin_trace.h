// The pin changes the simulated machine recorded in a --trace file.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The pin changes of a --trace file, by signal name.
class PinTrace {
public:
    explicit PinTrace(const std::string& path) {
        std::ifstream in(path);
        std::map<std::string, std::string> name_of;  // identifier -> name
        std::int64_t now = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "$var") {
                std::string type, width, id, name;
                words >> type >> width >> id >> name;
                name_of[id] = name;
            } else if (!first.empty() && first[0] == '#') {
                now = std::stoll(first.substr(1));
            } else if (first.size() >= 2 && (first[0] == '0' || first[0] == '1') && name_of.count(first.substr(1))) {
                events_.push_back({now, name_of[first.substr(1)], first[0] == '1'});
            }
        }
    }
    // Net motor steps of an axis whose step is the rising edge and whose
    // direction line is high for positive motion (the factory wiring).
    long net_steps(const std::string& step, const std::string& dir) const {
        bool step_level = false, dir_level = false;
        long steps = 0;
        for (const event& e : events_) {
            if (e.name == dir) dir_level = e.level;
            if (e.name != step) continue;
            if (e.level && !step_level) steps += dir_level ? 1 : -1;
            step_level = e.level;
        }
        return steps;
    }
    // Time of the first change of `name` to `level` at or after `from`, ns; -1 if none.
    std::int64_t first(const std::string& name, bool level, std::int64_t from = 0) const {
        for (const event& e : events_)
            if (e.name == name && e.level == level && e.time >= from) return e.time;
        return -1;
    }
    // Times of every change of `name`, ns.
    std::vector<std::int64_t> changes(const std::string& name) const {
        std::vector<std::int64_t> times;
        for (const event& e : events_)
            if (e.name == name) times.push_back(e.time);
        return times;
    }
    // Rising edges of an axis's step line (as net_steps), those with the
    // direction line high and those with it low.
    struct step_count {
        long forward = 0, backward = 0;
    };
    step_count steps(const std::string& step, const std::string& dir) const {
        bool step_level = false, dir_level = false;
        step_count count;
        for (const event& e : events_) {
            if (e.name == dir) dir_level = e.level;
            if (e.name != step) continue;
            if (e.level && !step_level) ++(dir_level ? count.forward : count.backward);
            step_level = e.level;
        }
        return count;
    }
    // The step and direction lines of one axis.
    struct axis_lines {
        std::string step, dir;
    };
    // Where the motors stood after each step: net steps of every axis of
    // `axes` (in their order) after every step edge of any of them, in time
    // order, from all zero at the start.
    struct path_point {
        std::int64_t time;  // ns
        std::vector<long> steps;
    };
    std::vector<path_point> path(const std::vector<axis_lines>& axes) const {
        struct line_state {
            bool step = false, dir = false;
        };
        std::vector<line_state> state(axes.size());
        std::vector<path_point> points{{0, std::vector<long>(axes.size(), 0)}};
        for (const event& e : events_) {
            for (size_t a = 0; a < axes.size(); ++a) {
                if (e.name == axes[a].dir) state[a].dir = e.level;
                if (e.name != axes[a].step) continue;
                if (e.level && !state[a].step) {
                    path_point next{e.time, points.back().steps};
                    next.steps[a] += state[a].dir ? 1 : -1;
                    points.push_back(next);
                }
                state[a].step = e.level;
            }
        }
        return points;
    }
    // The level of `name` at time `at`, ns: its last change at or before it.
    bool level_at(const std::string& name, std::int64_t at) const {
        bool level = false;
        for (const event& e : events_) {
            if (e.time > at) break;
            if (e.name == name) level = e.level;
        }
        return level;
    }
    bool last_level(const std::string& name) const {
        bool level = false;
        for (const event& e : events_)
            if (e.name == name) level = e.level;
        return level;
    }

private:
    struct event {
        std::int64_t time;  // ns
        std::string name;
        bool level;
    };
    std::vector<event> events_;
};
