// Keyboards under /dev/input, read through libevdev on a thread of their own.

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "platform/keys_sources.h"
#include "platform/tick.h"

namespace keys {

// Only key events with a set-1 equivalent pass. down_ keeps, per make code, whether the device
// last reported the key pressed, and an autorepeat (value 2) keeps it down, so that dropped()
// knows what to release.
void evdev_keyboard::event(const device_event& ev) {
    if (ev.type != EV_KEY) return;
    int make = evdev_make_code(ev.code);
    if (!make) return;
    // value 0 release, 1 press, 2 autorepeat
    down_[make] = ev.value != 0;
    report(ev.value == 0 ? make | release_bit : make, ev.time, release::reported);
}

// Sends a break for each key down_ still marks and clears it, so the presses that the
// resynchronisation replays start from a keyboard with nothing held.
void evdev_keyboard::dropped() {
    for (int make = 1; make < release_bit; ++make) {
        if (!down_[make]) continue;
        down_[make] = false;
        report(make | release_bit, 0, release::reported);
    }
}

namespace {

// A closed keyboard keeps its slot with device null and fd -1, so that keyboard i stays slot i + 1
// of the poll set.
struct open_keyboard {
    int fd;
    libevdev* device;
    evdev_keyboard keys;
};

// Shared by start/stop and the reader thread. The list only changes while no reader runs, and
// alive is atomic because the reader decrements it while evdev_alive() reads it.
struct evdev_state {
    std::vector<open_keyboard> keyboards;
    int stop_fd = -1;
    std::thread reader;
    std::atomic<int> alive{0};  // keyboards still readable
};
evdev_state evdev;

// Needs A, Space and Up, so devices that report EV_KEY for a few buttons only are left out.
bool looks_like_keyboard(libevdev* device) {
    return libevdev_has_event_type(device, EV_KEY) && libevdev_has_event_code(device, EV_KEY, KEY_A) &&
           libevdev_has_event_code(device, EV_KEY, KEY_SPACE) && libevdev_has_event_code(device, EV_KEY, KEY_UP);
}

bool open_keyboard_device(const std::string& path, std::string* error) {
    // Non-blocking, so drain() ends at -EAGAIN instead of stalling the reader thread.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    libevdev* device = nullptr;
    int rc = libevdev_new_from_fd(fd, &device);
    if (rc < 0) {
        *error = path + " is no input device: " + std::strerror(-rc);
        close(fd);
        return false;
    }
    if (!looks_like_keyboard(device)) {
        *error = path + " is no keyboard";
        libevdev_free(device);
        close(fd);
        return false;
    }
    evdev.keyboards.push_back(open_keyboard{fd, device, {}});
    return true;
}

// A second close does nothing, so alive drops once per keyboard even when drain() closed it and
// stop_evdev() reaches it again.
void close_keyboard(open_keyboard& k) {
    if (!k.device) return;
    libevdev_free(k.device);
    close(k.fd);
    k.device = nullptr;
    k.fd = -1;
    --evdev.alive;
}

// Reads what one keyboard has; on loss every key it held is released.
void drain(open_keyboard& k) {
    input_event ev;
    for (;;) {
        int rc = libevdev_next_event(k.device, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            k.keys.event(device_event{ev.type, ev.code, ev.value, key_clock()});
        } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // events were dropped: in doubt every key came up; the
            // resynchronisation then presses again what is still down
            k.keys.dropped();
            // Reads the differences to the device's real state until SYNC stops; normal reading
            // then goes on in the outer loop.
            while (libevdev_next_event(k.device, LIBEVDEV_READ_FLAG_SYNC, &ev) == LIBEVDEV_READ_STATUS_SYNC)
                k.keys.event(device_event{ev.type, ev.code, ev.value, key_clock()});
        } else if (rc == -EAGAIN) {
            return;
        } else {
            // Any other result, such as the device going away, releases what it held and closes it
            // for good.
            k.keys.lost();
            close_keyboard(k);
            return;
        }
    }
}

void read_keyboards() {
    run_as_key_reader();
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Slot 0 is the stop eventfd, and closed keyboards carry fd -1, which poll() skips. There
        // is no timeout, so only stop_evdev()'s write or a poll failure other than EINTR ends the
        // thread, even after every keyboard is lost.
        fds.push_back(pollfd{evdev.stop_fd, POLLIN, 0});
        for (const open_keyboard& k : evdev.keyboards) fds.push_back(pollfd{k.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        for (std::size_t i = 0; i < evdev.keyboards.size(); ++i) {
            open_keyboard& k = evdev.keyboards[i];
            if (k.device && fds[i + 1].revents) drain(k);
        }
    }
}

// A node that fails to open is skipped, and an unreadable directory yields no paths; only opening
// no keyboard at all is an error.
bool open_every_keyboard(std::string* error) {
    std::error_code ec;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", ec))
        if (entry.path().filename().string().starts_with("event")) paths.push_back(entry.path().string());
    std::string ignored;
    for (const std::string& path : paths) open_keyboard_device(path, &ignored);
    if (evdev.keyboards.empty()) *error = "no readable keyboard under /dev/input";
    return !evdev.keyboards.empty();
}

}  // namespace

// An empty device opens every keyboard. The list and alive are complete before the reader starts.
bool start_evdev(const std::string& device, std::string* error) {
    stop_evdev();
    bool opened = device.empty() ? open_every_keyboard(error) : open_keyboard_device(device, error);
    if (!opened) return false;
    evdev.stop_fd = eventfd(0, EFD_CLOEXEC);
    evdev.alive = static_cast<int>(evdev.keyboards.size());
    evdev.reader = std::thread(read_keyboards);
    return true;
}

void stop_evdev() {
    if (evdev.reader.joinable()) {
        eventfd_write(evdev.stop_fd, 1);
        // Joined before the keyboards are touched, because the reader uses them until it ends.
        evdev.reader.join();
    }
    for (open_keyboard& k : evdev.keyboards) {
        k.keys.lost();
        close_keyboard(k);
    }
    evdev.keyboards.clear();
    if (evdev.stop_fd >= 0) close(evdev.stop_fd);
    evdev.stop_fd = -1;
    evdev.alive = 0;
}

bool evdev_alive() { return evdev.alive.load() > 0; }

}  // namespace keys
