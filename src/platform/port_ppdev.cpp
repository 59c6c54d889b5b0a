/*
 * Drives a real port through the ppdev device: open claims the device exclusively and turns the
 * data lines to output, close releases it, and each register access between them is one ioctl on
 * the held descriptor. A failure becomes a message built from errno, with a hint for three common
 * codes.
 */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/port_backends.h"

namespace {

std::string reason(const std::string& device, const char* what) {
    // errno is copied first, since the string work below may change it.
    int e = errno;
    std::string text = "cannot " + std::string(what) + " " + device + ": " + std::strerror(e);
    if (e == EACCES) text += " (add yourself to the group lp, or run as root)";
    if (e == ENOENT) text += " (is the module ppdev loaded?)";
    if (e == EBUSY) text += " (another program has the port)";
    return text;
}

}  // namespace

bool PpdevPort::open(const std::string& device, std::string* error) {
    // A port already open is released first, so a failed open leaves this one closed.
    close();
    fd_ = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        *error = reason(device, "open");
        return false;
    }
    int forward = 0;  // the data lines drive the motor drivers
    // Short-circuiting stops at the first failing ioctl, and the message reports that ioctl's
    // errno.
    if (ioctl(fd_, PPEXCL) != 0 || ioctl(fd_, PPCLAIM) != 0 || ioctl(fd_, PPDATADIR, &forward) != 0) {
        *error = reason(device, "claim");
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void PpdevPort::close() {
    if (fd_ < 0) return;
    ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
}

std::uint8_t PpdevPort::read_status() {
    unsigned char value = 0;
    // The result is ignored: on failure, or when closed with fd_ at -1, the read gives 0.
    ioctl(fd_, PPRSTATUS, &value);
    return value;
}

std::uint8_t PpdevPort::read_control() {
    unsigned char value = 0;
    ioctl(fd_, PPRCONTROL, &value);
    return value;
}

void PpdevPort::write_control(std::uint8_t value) {
    unsigned char v = value;
    ioctl(fd_, PPWCONTROL, &v);
}

void PpdevPort::write_data(std::uint8_t value) {
    unsigned char v = value;
    ioctl(fd_, PPWDATA, &v);
}
