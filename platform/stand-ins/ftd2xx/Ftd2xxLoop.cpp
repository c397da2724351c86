// The FTDI library without a device: what is written comes back (a loop
// plug), or, with DLV_D2XX_PTY naming a pseudo-terminal, goes to whatever
// serves its other side (the radar emulator). DLV_D2XX_ABSENT=1 is a
// machine with no FTDI device attached.
#include "Ftd2xx.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Exports names that the libftdi version exports too, so a program can bind either library with
// the same lookups.
#define FTD2XX_API extern "C" __attribute__((visibility("default")))

namespace {

// One open handle. In loop mode m guards loop, and cv wakes a reader when FT_Write has added
// bytes; with a pseudo-terminal the data passes through fd instead.
struct Device {
    int fd = -1; // the pseudo-terminal; -1 loops back
    std::mutex m;
    std::condition_variable cv;
    std::deque<uint8_t> loop;
    uint32_t readMs = 300;
};

// The environment is read on each call, and only the first character of the value counts.
bool Absent() {
    const char *a = std::getenv("DLV_D2XX_ABSENT");
    return a && *a == '1';
}

Device *Dev(FT_HANDLE h) {
    return static_cast<Device *>(h);
}

FT_STATUS OpenDevice(FT_HANDLE *out) {
    if (!out)
        return FT_INVALID_PARAMETER;
    if (Absent())
        return FT_DEVICE_NOT_FOUND;
    auto *d = new Device;
    // An unset or empty variable leaves fd at -1, which selects the loop.
    if (const char *pty = std::getenv("DLV_D2XX_PTY"); pty && *pty) {
        // O_NONBLOCK makes reads and writes return at once, so the waiting is done by poll with a
        // limit. O_NOCTTY keeps the terminal from becoming the controlling terminal of the
        // process.
        d->fd = ::open(pty, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (d->fd < 0) {
            delete d;
            return FT_DEVICE_NOT_OPENED;
        }
        // Raw mode is needed for binary data: by default a terminal may echo input, translate line
        // ends and hold bytes back until a line is complete.
        termios t{};
        ::tcgetattr(d->fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(d->fd, TCSANOW, &t);
    }
    *out = d;
    return FT_OK;
}

} // namespace

FTD2XX_API FT_STATUS FT_ListDevices(void *count, void *, uint32_t flags) {
    // Like the libftdi version, this answers only the request for the number of devices. The
    // pseudo-terminal is not opened to find out.
    if (!(flags & FT_LIST_NUMBER_ONLY) || !count)
        return FT_INVALID_PARAMETER;
    *static_cast<uint32_t *>(count) = Absent() ? 0 : 1;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_Open(int index, FT_HANDLE *h) {
    // Index 0 is the only device, which agrees with the count of 1.
    return index == 0 ? OpenDevice(h) : FT_DEVICE_NOT_FOUND;
}

FTD2XX_API FT_STATUS FT_OpenEx(const void *arg, uint32_t flags, FT_HANDLE *h) {
    // One description is known; a different one, or another way of opening, counts as a device
    // that is not there.
    if (flags != FT_OPEN_BY_DESCRIPTION || !arg || std::strcmp(static_cast<const char *>(arg), "UM232H-B") != 0)
        return FT_DEVICE_NOT_FOUND;
    return OpenDevice(h);
}

FTD2XX_API FT_STATUS FT_Close(FT_HANDLE h) {
    if (!h)
        return FT_INVALID_HANDLE;
    if (Dev(h)->fd >= 0)
        ::close(Dev(h)->fd);
    delete Dev(h);
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_Write(FT_HANDLE h, const void *buf, uint32_t n, uint32_t *written) {
    if (!h || (n && !buf))
        return FT_INVALID_HANDLE;
    Device *d = Dev(h);
    const auto *p = static_cast<const uint8_t *>(buf);
    uint32_t done = 0;
    if (d->fd < 0) {
        {
            // The inner block releases the lock before the notification, so a woken reader can
            // take it straight away.
            std::lock_guard<std::mutex> lk(d->m);
            d->loop.insert(d->loop.end(), p, p + n);
        }
        d->cv.notify_all();
        done = n;
    } else {
        // A terminal may accept only part of the data, so each pass goes on from done. When
        // nothing is accepted, poll waits up to 300 ms for room; if none appears, the loop ends
        // and written tells how much went out, still with FT_OK.
        while (done < n) {
            const ssize_t k = ::write(d->fd, p + done, n - done);
            if (k > 0) {
                done += uint32_t(k);
                continue;
            }
            pollfd pf{d->fd, POLLOUT, 0};
            if (::poll(&pf, 1, 300) <= 0)
                break;
        }
    }
    if (written)
        *written = done;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_Read(FT_HANDLE h, void *buf, uint32_t n, uint32_t *read) {
    if (!h || (n && !buf))
        return FT_INVALID_HANDLE;
    Device *d = Dev(h);
    auto *p = static_cast<uint8_t *>(buf);
    uint32_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->readMs);
    if (d->fd < 0) {
        std::unique_lock<std::mutex> lk(d->m);
        // Waits for all n bytes, with the lock released meanwhile so that FT_Write can add them.
        // With n = 8 and only 5 bytes written, it waits until the deadline and then returns those
        // 5.
        d->cv.wait_until(lk, deadline, [&] { return d->loop.size() >= n; });
        got = uint32_t(std::min<std::size_t>(n, d->loop.size()));
        std::copy(d->loop.begin(), d->loop.begin() + got, p);
        d->loop.erase(d->loop.begin(), d->loop.begin() + got);
    } else {
        while (got < n) {
            // Worked out anew on each pass, so data arriving in pieces does not stretch the total
            // wait beyond readMs.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd pf{d->fd, POLLIN, 0};
            // A timeout or an interrupted wait goes back to the deadline test, which ends the
            // loop.
            if (::poll(&pf, 1, int(left.count())) <= 0)
                continue;
            const ssize_t k = ::read(d->fd, p + got, n - got);
            if (k > 0)
                got += uint32_t(k);
        }
    }
    if (read)
        *read = got;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_ResetDevice(FT_HANDLE h) {
    // Queued bytes stay where they are; FT_Purge is the call that drops them.
    return h ? FT_OK : FT_INVALID_HANDLE;
}

#ifndef FTD2XX_WITHOUT_PURGE
FTD2XX_API FT_STATUS FT_Purge(FT_HANDLE h, uint32_t mask) {
    if (!h)
        return FT_INVALID_HANDLE;
    Device *d = Dev(h);
    // Only the receive bit has an effect: it empties the loop and, with a pseudo-terminal,
    // discards the input not yet read.
    if (mask & FT_PURGE_RX) {
        std::lock_guard<std::mutex> lk(d->m);
        d->loop.clear();
        if (d->fd >= 0)
            ::tcflush(d->fd, TCIFLUSH);
    }
    return FT_OK;
}
#endif

// The write timeout is not kept, since the loop takes bytes at once and terminal writes use their
// own fixed wait.
FTD2XX_API FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t) {
    if (!h)
        return FT_INVALID_HANDLE;
    Dev(h)->readMs = readMs;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_GetQueueStatus(FT_HANDLE h, uint32_t *n) {
    if (!h || !n)
        return FT_INVALID_HANDLE;
    Device *d = Dev(h);
    if (d->fd < 0) {
        std::lock_guard<std::mutex> lk(d->m);
        *n = uint32_t(d->loop.size());
    } else {
        // Starts at 0, so a failed query reports an empty queue.
        int q = 0;
        ::ioctl(d->fd, FIONREAD, &q);
        *n = uint32_t(std::max(q, 0));
    }
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_SetBaudRate(FT_HANDLE h, uint32_t baud) {
    if (!h)
        return FT_INVALID_HANDLE;
    // Both limits are allowed. The rate is checked but not applied, as neither the loop nor the
    // pseudo-terminal is paced by it.
    return baud >= 300 && baud <= 12000000 ? FT_OK : FT_INVALID_BAUD_RATE;
}

// This and the setters below have no hardware to configure, so they only check that there is a
// handle.
FTD2XX_API FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, uint8_t, uint8_t, uint8_t) {
    return h ? FT_OK : FT_INVALID_HANDLE;
}
FTD2XX_API FT_STATUS FT_SetResetPipeRetryCount(FT_HANDLE h, uint32_t) {
    return h ? FT_OK : FT_INVALID_HANDLE;
}
FTD2XX_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, uint8_t) {
    return h ? FT_OK : FT_INVALID_HANDLE;
}
FTD2XX_API FT_STATUS FT_SetUSBParameters(FT_HANDLE h, uint32_t, uint32_t) {
    return h ? FT_OK : FT_INVALID_HANDLE;
}
