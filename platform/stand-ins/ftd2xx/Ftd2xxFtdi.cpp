// The FTDI D2XX calls over libftdi1, which is loaded by name when the
// first device is listed or opened. Products looked for: the FT232H and its
// kin (vendor 0x0403). The queue status is what a short read-ahead brings.
#include "Ftd2xx.h"

#include <ftdi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include <dlfcn.h>

// Callers look these functions up by name, so the names must stay unmangled and visible even in a
// build that hides symbols by default.
#define FTD2XX_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kVendor = 0x0403;
// Open tries these from left to right, so with a description the first product that has a match
// wins.
constexpr int kProducts[] = {0x6014, 0x6001, 0x6010, 0x6011, 0x6015};

// The types come from ftdi.h through decltype, so they follow its declarations without linking to
// the library. A non-null h also means that the other pointers are set, because Bind stores only a
// complete table.
struct Lib {
    void *h = nullptr;
    decltype(&ftdi_new) New = nullptr;
    decltype(&ftdi_free) Free = nullptr;
    decltype(&ftdi_usb_find_all) FindAll = nullptr;
    decltype(&ftdi_list_free) ListFree = nullptr;
    decltype(&ftdi_usb_open_desc_index) OpenDescIndex = nullptr;
    decltype(&ftdi_usb_close) Close = nullptr;
    decltype(&ftdi_usb_reset) Reset = nullptr;
    decltype(&ftdi_tciflush) FlushIn = nullptr;
    decltype(&ftdi_tcoflush) FlushOut = nullptr;
    decltype(&ftdi_set_baudrate) Baud = nullptr;
    decltype(&ftdi_set_line_property) Line = nullptr;
    decltype(&ftdi_set_latency_timer) Latency = nullptr;
    decltype(&ftdi_read_data_set_chunksize) ReadChunk = nullptr;
    decltype(&ftdi_write_data_set_chunksize) WriteChunk = nullptr;
    decltype(&ftdi_read_data) Read = nullptr;
    decltype(&ftdi_write_data) Write = nullptr;
};

std::mutex g_libMutex;
Lib g_lib;

// Loads the library once; after a success, later calls return at the h test. A failure leaves
// g_lib untouched, so the next call tries again. The lock keeps two first calls from both loading
// it.
bool Bind() {
    std::lock_guard<std::mutex> lk(g_libMutex);
    if (g_lib.h)
        return true;
    // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later call.
    void *h = ::dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return false;
    // Filled in a local copy, so that a partly bound table never reaches g_lib.
    Lib l;
    l.h = h;
    bool all = true;
    auto get = [&](auto &fn, const char *name) {
        // fn is a reference to the pointer, and a cast to its plain type needs the reference
        // removed.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(h, name));
        all = all && fn;
    };
    get(l.New, "ftdi_new");
    get(l.Free, "ftdi_free");
    get(l.FindAll, "ftdi_usb_find_all");
    get(l.ListFree, "ftdi_list_free");
    get(l.OpenDescIndex, "ftdi_usb_open_desc_index");
    get(l.Close, "ftdi_usb_close");
    get(l.Reset, "ftdi_usb_reset");
    get(l.FlushIn, "ftdi_tciflush");
    get(l.FlushOut, "ftdi_tcoflush");
    get(l.Baud, "ftdi_set_baudrate");
    get(l.Line, "ftdi_set_line_property");
    get(l.Latency, "ftdi_set_latency_timer");
    get(l.ReadChunk, "ftdi_read_data_set_chunksize");
    get(l.WriteChunk, "ftdi_write_data_set_chunksize");
    get(l.Read, "ftdi_read_data");
    get(l.Write, "ftdi_write_data");
    // One missing name rejects the whole library, since the functions below call through the
    // pointers without testing them.
    if (!all) {
        ::dlclose(h);
        return false;
    }
    g_lib = l;
    return true;
}

// What an FT_HANDLE points to. Open creates it, and FT_Close frees it together with ctx.
struct Device {
    ftdi_context *ctx = nullptr;
    std::deque<uint8_t> ahead; // read before it was asked for
    // Milliseconds, in force until FT_SetTimeouts replaces them. readMs bounds the waiting loop of
    // FT_Read; writeMs is copied into the context by each FT_Write.
    uint32_t readMs = 300, writeMs = 300;
};

Device *Dev(FT_HANDLE h) {
    return static_cast<Device *>(h);
}

// Opens the index-th device of the products, or the first with that description.
FT_STATUS Open(const char *description, int index, FT_HANDLE *out) {
    if (!out)
        return FT_INVALID_PARAMETER;
    // Without libftdi1 the machine looks like one with no device attached, in line with the count
    // of 0 from FT_ListDevices.
    if (!Bind())
        return FT_DEVICE_NOT_FOUND;
    ftdi_context *ctx = g_lib.New();
    if (!ctx)
        return FT_IO_ERROR;
    // With a description, index 0 means the first device that matches it; with a null one, libftdi
    // selects by index alone.
    for (int pid : kProducts)
        if (g_lib.OpenDescIndex(ctx, kVendor, pid, description, nullptr, unsigned(description ? 0 : index)) == 0) {
            auto *d = new Device;
            d->ctx = ctx;
            *out = d;
            return FT_OK;
        }
    // No product opened, so the context was not handed to a Device and must be freed here.
    g_lib.Free(ctx);
    return FT_DEVICE_NOT_FOUND;
}

// Whatever the chip holds now, within a couple of milliseconds.
void ReadAhead(Device *d, int timeoutMs) {
    // The context's own timeout is put back after this one read.
    const int saved = d->ctx->usb_read_timeout;
    // At least 1, because libusb takes a timeout of 0 as waiting without limit.
    d->ctx->usb_read_timeout = std::max(timeoutMs, 1);
    uint8_t buf[4096];
    const int n = g_lib.Read(d->ctx, buf, sizeof buf);
    d->ctx->usb_read_timeout = saved;
    // An empty or failed read leaves the queue as it was; new bytes go to the end, which keeps the
    // order of arrival.
    if (n > 0)
        d->ahead.insert(d->ahead.end(), buf, buf + n);
}

} // namespace

FTD2XX_API FT_STATUS FT_ListDevices(void *count, void *, uint32_t flags) {
    // Only the number of devices can be asked for; requests for serial numbers or descriptions are
    // refused.
    if (!(flags & FT_LIST_NUMBER_ONLY) || !count)
        return FT_INVALID_PARAMETER;
    *static_cast<uint32_t *>(count) = 0;
    // The count is already 0 at this point, so a missing library reads as no devices and not as an
    // error.
    if (!Bind())
        return FT_OK;
    ftdi_context *ctx = g_lib.New();
    if (!ctx)
        return FT_IO_ERROR;
    uint32_t total = 0;
    for (int pid : kProducts) {
        ftdi_device_list *list = nullptr;
        // A negative result is an error and adds nothing to the total. Each pass gets its own
        // list, which has to be released before the next one.
        const int n = g_lib.FindAll(ctx, &list, kVendor, pid);
        if (n > 0)
            total += uint32_t(n);
        g_lib.ListFree(&list);
    }
    g_lib.Free(ctx);
    *static_cast<uint32_t *>(count) = total;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_Open(int index, FT_HANDLE *h) {
    return Open(nullptr, index, h);
}

FTD2XX_API FT_STATUS FT_OpenEx(const void *arg, uint32_t flags, FT_HANDLE *h) {
    // The flags are compared as a whole, so opening by serial number is refused.
    if (flags != FT_OPEN_BY_DESCRIPTION || !arg)
        return FT_INVALID_PARAMETER;
    return Open(static_cast<const char *>(arg), 0, h);
}

FTD2XX_API FT_STATUS FT_Close(FT_HANDLE h) {
    if (!h)
        return FT_INVALID_HANDLE;
    // The order matters: the USB device is closed while its context still exists, and the context
    // is freed while the Device still holds its pointer.
    g_lib.Close(Dev(h)->ctx);
    g_lib.Free(Dev(h)->ctx);
    delete Dev(h);
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_Write(FT_HANDLE h, const void *buf, uint32_t n, uint32_t *written) {
    if (!h || (n && !buf))
        return FT_INVALID_HANDLE;
    // Set before each write, so a change made by FT_SetTimeouts applies from the next write on.
    Dev(h)->ctx->usb_write_timeout = int(Dev(h)->writeMs);
    const int k = n ? g_lib.Write(Dev(h)->ctx, static_cast<const unsigned char *>(buf), int(n)) : 0;
    // A short write is still FT_OK: if 6 of 10 bytes go out, the status is FT_OK and written is 6,
    // so the caller must compare the counts.
    if (written)
        *written = k > 0 ? uint32_t(k) : 0;
    return k < 0 ? FT_IO_ERROR : FT_OK;
}

FTD2XX_API FT_STATUS FT_Read(FT_HANDLE h, void *buf, uint32_t n, uint32_t *read) {
    if (!h || (n && !buf))
        return FT_INVALID_HANDLE;
    Device *d = Dev(h);
    auto *p = static_cast<uint8_t *>(buf);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d->readMs);
    // The queue is tested first, so a request it can already fill does not touch the USB device.
    // Otherwise short reads repeat until n bytes are there or readMs has passed. With n = 10, 4
    // bytes queued and 3 more arriving in time, the call returns FT_OK with 7.
    while (d->ahead.size() < n && std::chrono::steady_clock::now() < deadline)
        ReadAhead(d, 2);
    // Bytes beyond n stay queued for the next FT_Read.
    const uint32_t got = uint32_t(std::min<std::size_t>(n, d->ahead.size()));
    std::copy(d->ahead.begin(), d->ahead.begin() + got, p);
    d->ahead.erase(d->ahead.begin(), d->ahead.begin() + got);
    if (read)
        *read = got;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_ResetDevice(FT_HANDLE h) {
    if (!h)
        return FT_INVALID_HANDLE;
    // Bytes fetched before the reset must not be handed out after it.
    Dev(h)->ahead.clear();
    return g_lib.Reset(Dev(h)->ctx) == 0 ? FT_OK : FT_IO_ERROR;
}

FTD2XX_API FT_STATUS FT_Purge(FT_HANDLE h, uint32_t mask) {
    if (!h)
        return FT_INVALID_HANDLE;
    bool ok = true;
    if (mask & FT_PURGE_RX) {
        // Emptying the chip's side alone would leave older bytes here for the next FT_Read.
        Dev(h)->ahead.clear();
        ok = g_lib.FlushIn(Dev(h)->ctx) == 0;
    }
    if (mask & FT_PURGE_TX)
        ok = g_lib.FlushOut(Dev(h)->ctx) == 0 && ok;
    return ok ? FT_OK : FT_IO_ERROR;
}

FTD2XX_API FT_STATUS FT_SetTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs) {
    if (!h)
        return FT_INVALID_HANDLE;
    Dev(h)->readMs = readMs;
    Dev(h)->writeMs = writeMs;
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_GetQueueStatus(FT_HANDLE h, uint32_t *n) {
    if (!h || !n)
        return FT_INVALID_HANDLE;
    // Moves waiting bytes into the queue so that they are counted; FT_Read later takes them from
    // there.
    ReadAhead(Dev(h), 2);
    *n = uint32_t(Dev(h)->ahead.size());
    return FT_OK;
}

FTD2XX_API FT_STATUS FT_SetBaudRate(FT_HANDLE h, uint32_t baud) {
    if (!h)
        return FT_INVALID_HANDLE;
    return g_lib.Baud(Dev(h)->ctx, int(baud)) == 0 ? FT_OK : FT_INVALID_BAUD_RATE;
}

FTD2XX_API FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, uint8_t bits, uint8_t stop, uint8_t parity) {
    if (!h)
        return FT_INVALID_HANDLE;
    // Values other than 7 data bits and 2 stop bits fall back to 8 and 1. Parity is capped at
    // SPACE, the highest libftdi value, so 9 becomes 4.
    const auto b = bits == 7 ? BITS_7 : BITS_8;
    const auto s = stop == 2 ? STOP_BIT_2 : STOP_BIT_1;
    const auto p = ftdi_parity_type(std::min<uint8_t>(parity, SPACE));
    return g_lib.Line(Dev(h)->ctx, b, s, p) == 0 ? FT_OK : FT_IO_ERROR;
}

// libusb retries on its own; nothing to set.
FTD2XX_API FT_STATUS FT_SetResetPipeRetryCount(FT_HANDLE h, uint32_t) {
    return h ? FT_OK : FT_INVALID_HANDLE;
}

FTD2XX_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, uint8_t ms) {
    if (!h)
        return FT_INVALID_HANDLE;
    return g_lib.Latency(Dev(h)->ctx, ms) == 0 ? FT_OK : FT_IO_ERROR;
}

FTD2XX_API FT_STATUS FT_SetUSBParameters(FT_HANDLE h, uint32_t in, uint32_t out) {
    if (!h)
        return FT_INVALID_HANDLE;
    // The directions are seen from the host: in sizes the reads, out the writes. If the first call
    // fails, the second is not made.
    const bool ok = g_lib.ReadChunk(Dev(h)->ctx, in) == 0 && g_lib.WriteChunk(Dev(h)->ctx, out) == 0;
    return ok ? FT_OK : FT_IO_ERROR;
}
