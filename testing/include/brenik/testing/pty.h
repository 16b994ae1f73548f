// A pseudo-terminal for tests of terminal control: its slave side becomes
// standard input of the calling process (run it in a child).
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "brenik/testing/clock.h"

namespace brenik::testing {

// A pseudo-terminal whose slave side becomes standard input. Its master runs
// in packet mode, so that a flush of the input (every change of the terminal
// by getkey()) shows on the master as an event one can block on.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        int packet = 1;
        if (::ioctl(master_, TIOCPKT, &packet) != 0) return;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        ok_ = ::dup2(slave, 0) == 0;
        ::close(slave);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return ok_; }

    termios attributes() const {
        termios t{};
        ::tcgetattr(0, &t);
        return t;
    }
    void type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
    // Takes what the master has now, keeping the terminal's output.
    void drain_events() {
        while (read_packet(0) != 0) {}
    }
    // Blocks until the slave's input was flushed (bounded, for a broken test).
    bool wait_flush() {
        const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(kClockGuard);
        for (int got; (got = read_packet(static_cast<int>(seconds.count()))) != 0;)
            if ((got & TIOCPKT_FLUSHREAD) != 0) return true;
        return false;
    }
    // What the terminal shows: echoed input, if any.
    std::string shown() {
        drain_events();
        return std::exchange(output_, {});
    }

private:
    // Reads one packet, waiting up to `wait_ms`: its status bits, kData for
    // output (kept), 0 when nothing came.
    static constexpr int kData = 0x100;
    int read_packet(int wait_ms) {
        pollfd ready{master_, POLLIN | POLLPRI, 0};
        if (::poll(&ready, 1, wait_ms) != 1) return 0;
        char buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return 0;
        if (buffer[0] != TIOCPKT_DATA) return static_cast<unsigned char>(buffer[0]);
        output_.append(buffer + 1, static_cast<std::size_t>(n - 1));
        return kData;
    }

    int master_ = -1;
    bool ok_ = false;
    std::string output_;
};

}  // namespace brenik::testing
