/*
 * Carries out file operations on the recorder unit, each as a command with a little-endian
 * payload. The methods build the payload and pass it through Request, which trims the answer to
 * the length reported; GetInfo calls Transact itself. Information, listing, create and open are
 * repeated here when they fail, while block reads and writes are sent once and leave repeats to
 * the caller. Reading, writing and seeking need the handle that CreateFile or OpenFile returned.
 */
#include "CPUDev.h"

#include "MessageSink.h"
#include "PortChooser.h"
#include "StringTable.h"
#include "StrFormat.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace dlv {

namespace {

constexpr uint16_t kInfo = 65, kListFirst = 66, kListNext = 67, kDelete = 71, kRead = 72, kWrite = 73,
                   kCreate = 74, kOpen = 75, kClose = 76, kSeek = 79;
constexpr int kAttempts = 5;
constexpr unsigned IDS_OPEN_ERROR = 51850, IDS_CREATE_ERROR = 51851, IDS_WRITE_ERROR = 51853,
                   IDS_LIST_ERROR = 65000;

// Lowest byte first whatever the host: 0x12345678 is sent as 78 56 34 12.
void Put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t Get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Get16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The field has no closing NUL, so its length is given outright.
std::string FieldText(const uint8_t *field) {
    std::string s(reinterpret_cast<const char *>(field), 12);
    return s;
}

} // namespace

// Both affinity calls act on the calling thread, so the object has to be destroyed on the thread
// that built it. m_bMaskChanged is set only when the new set took effect; otherwise the destructor
// leaves the thread alone.
CPUDev::CPUDev() {
    // The second processor only where the thread may run there.
    if (::pthread_getaffinity_np(::pthread_self(), sizeof m_savedMask, &m_savedMask) == 0 &&
        CPU_COUNT(&m_savedMask) > 1 && CPU_ISSET(1, &m_savedMask)) {
        cpu_set_t second;
        CPU_ZERO(&second);
        CPU_SET(1, &second);
        m_bMaskChanged = ::pthread_setaffinity_np(::pthread_self(), sizeof second, &second) == 0;
    }
}

CPUDev::~CPUDev() {
    if (m_bMaskChanged)
        ::pthread_setaffinity_np(::pthread_self(), sizeof m_savedMask, &m_savedMask);
}

// Takes up to eight characters before the first dot and up to three after the last, padded with
// blanks: "archive.old.data" gives "archive dat ". The twelfth byte stays blank and letters keep
// their case.
bool CPUDev::MakeShortName(uint8_t *field, const char *name) {
    if (!field || !name)
        return false;
    std::memset(field, ' ', 12);
    const std::string s = name;
    const std::size_t firstDot = s.find('.');
    const std::size_t lastDot = s.rfind('.');
    const std::string base = s.substr(0, firstDot == std::string::npos ? s.size() : firstDot);
    std::memcpy(field, base.data(), std::min<std::size_t>(base.size(), 8));
    if (lastDot != std::string::npos) {
        const std::string ext = s.substr(lastDot + 1);
        std::memcpy(field + 8, ext.data(), std::min<std::size_t>(ext.size(), 3));
    }
    return true;
}

std::string CPUDev::EntryName(const uint8_t *e) {
    auto trim = [](const uint8_t *p, int n) {
        std::string s(reinterpret_cast<const char *>(p), std::size_t(n));
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
            s.pop_back();
        return s;
    };
    // The dot is not stored in an entry; it is put back only when an extension is left after
    // trimming.
    const std::string name = trim(e, 8), ext = trim(e + 8, 3);
    return ext.empty() ? name : name + "." + ext;
}

uint32_t CPUDev::EntrySize(const uint8_t *e) {
    return Get32(e + 28);
}

// With raw, name must point to at least 12 readable bytes; they are copied as they are, NULs
// included.
void CPUDev::NameField(uint8_t *field, const char *name, bool raw) {
    if (raw)
        std::memcpy(field, name, 12);
    else
        MakeShortName(field, name);
}

// len goes in as the room offered and is read back as the answer's length. The clamp keeps that
// length between 0 and room, whatever was reported. The caller's answer is replaced even when the
// exchange failed, so the return value has to be checked too.
bool CPUDev::Request(uint16_t command, const std::vector<uint8_t> &payload, std::vector<uint8_t> *answer,
                     int room) {
    int len = answer ? room : 0;
    std::vector<uint8_t> buf(std::size_t(std::max(room, 1)));
    const bool ok = Transact(command, int(payload.size()), payload.empty() ? nullptr : payload.data(),
                                     answer ? &len : nullptr, answer ? buf.data() : nullptr);
    if (answer) {
        buf.resize(std::size_t(std::clamp(len, 0, room)));
        *answer = std::move(buf);
    }
    return ok;
}

bool CPUDev::GetInfo(uint32_t *freeClusters, uint32_t *diskSize) {
    uint8_t buf[48] = {};
    int len = 0;
    bool ok = false;
    for (int i = 0; i < kAttempts && !ok; ++i) {
        // Set again for each try, because the previous one may have changed it.
        len = 48;
        std::memset(buf, 0, sizeof buf);
        Transact(kInfo, 0, nullptr, &len, buf);
        // The unit answers more than the 48 bytes used.
        ok = len > 48;
    }
    // Sixteen bytes reach just past the last field used, at offset 12. The fields can therefore be
    // filled although the result is false; with fewer bytes the outputs and m_nUnitInfo keep their
    // old values.
    if (std::min(len, 48) >= 16) {
        m_nUnitInfo = Get16(&buf[4]);
        if (diskSize)
            *diskSize = Get32(&buf[8]);
        if (freeClusters)
            *freeClusters = Get32(&buf[12]);
    }
    return ok;
}

bool CPUDev::ListFiles(std::vector<uint8_t> &listing) {
    listing.clear();
    bool any = false;
    uint16_t command = kListFirst;
    // The bound ends the loop even if the unit keeps announcing further parts.
    for (int parts = 0; parts < 4096; ++parts) {
        std::vector<uint8_t> a;
        bool ok = false;
        for (int i = 0; i < kAttempts && !ok; ++i)
            ok = Request(command, {}, &a, 514) && !a.empty();
        if (!ok)
            break;
        any = true;
        // Whole entries only: a ragged tail is no entry.
        const std::size_t body = a.size() > 2 ? (a.size() - 2) / kEntryBytes * kEntryBytes : 0;
        // Two bytes precede the entries: an answer of 100 bytes holds 98 / 32 = 3 whole entries,
        // so 96 bytes are taken.
        listing.insert(listing.end(), a.begin() + 2, a.begin() + 2 + long(body));
        // A first byte of 0xFF announces another part, fetched with kListNext.
        if (a[0] != 0xFF)
            break;
        command = kListNext;
    }
    // A failure after the first part shows no message; the entries gathered so far are returned.
    if (!any)
        ShowMessageId(IDS_LIST_ERROR, MsgIcon::Error);
    return !listing.empty();
}

uint32_t CPUDev::CreateFile(const char *name, bool raw) {
    if (!name)
        return 0;
    uint8_t field[12];
    NameField(field, name, raw);
    // Still -1 in the message when no complete answer came.
    int status = -1;
    uint32_t handle = 0;
    for (int i = 0; i < kAttempts; ++i) {
        std::vector<uint8_t> a;
        if (!Request(kCreate, std::vector<uint8_t>(field, field + 12), &a, 6) || a.size() < 6)
            continue;
        status = Get16(&a[0]);
        // Status 0 ends the tries even with handle 0, which then counts as a failure below.
        if (status == 0) {
            handle = Get32(&a[2]);
            break;
        }
    }
    if (!handle)
        ShowMessage(StrFormat(LoadString(IDS_CREATE_ERROR).c_str(), FieldText(field).c_str(), status), ErrorCaption(),
                    MsgIcon::Error);
    return handle;
}

// Each complete answer is sorted by its status: 0 with a handle succeeds, 1 frees a handle and
// tries again, 2 gives up without a message, and the rest end in the error message.
uint32_t CPUDev::OpenFile(const char *name, bool raw) {
    if (!name)
        return 0;
    uint8_t field[12];
    NameField(field, name, raw);
    int status = -1;
    uint32_t nextToClose = 1;
    for (int i = 0; i < kAttempts; ++i) {
        std::vector<uint8_t> a;
        if (!Request(kOpen, std::vector<uint8_t>(field, field + 12), &a, 10) || a.size() < 6)
            continue;
        status = Get16(&a[0]);
        const uint32_t handle = Get32(&a[2]);
        if (status == 0 && handle)
            return handle;
        // Three such answers in a row close handles 1, 2 and 3, whoever opened them.
        if (status == 1) {
            // No free handle: free the unit's handles one by one.
            CloseFile(nextToClose++);
            continue;
        }
        if (status == 2)
            return 0;
        break;
    }
    ShowMessage(StrFormat(LoadString(IDS_OPEN_ERROR).c_str(), FieldText(field).c_str(), status), ErrorCaption(),
                MsgIcon::Error);
    return 0;
}

int CPUDev::ReadBlock(uint32_t handle, uint32_t block, uint8_t *buffer, int length) {
    if (!handle || !buffer || length <= 0)
        return 0;
    std::vector<uint8_t> p, a;
    Put32(p, handle);
    Put32(p, block);
    // Four bytes come before the data, the status in the first two, hence the extra room.
    if (!Request(kRead, p, &a, length + 4) || a.size() < 4)
        return 0;
    const uint16_t status = Get16(&a[0]);
    if (status != 0 && status != 0xFFFF)
        return 0;
    const int n = std::min(int(a.size()) - 4, length);
    std::memcpy(buffer, a.data() + 4, std::size_t(n));
    // A last block of 200 bytes is returned as -200.
    return status == 0xFFFF ? -n : n;
}

int64_t CPUDev::WriteBlock(uint32_t handle, uint32_t block, const uint8_t *data, int length) {
    if (!handle || length < 0 || length > kBlock || (length && !data))
        return -1;
    std::vector<uint8_t> p, a;
    Put32(p, handle);
    Put32(p, block);
    p.push_back(uint8_t(length));
    p.push_back(uint8_t(length >> 8));
    p.insert(p.end(), data, data + length);
    if (!Request(kWrite, p, &a, 6) || a.size() < 6)
        return -1;
    const uint16_t status = Get16(&a[0]);
    if (status != 0 && status != 2) {
        ShowMessage(StrFormat(LoadString(IDS_WRITE_ERROR).c_str(), int(status)), ErrorCaption(), MsgIcon::Error);
        return -1;
    }
    // An unsigned 32-bit number always fits in int64_t, so no block number can be mistaken for -1.
    return Get32(&a[2]);
}

bool CPUDev::CloseFile(uint32_t handle) {
    if (!handle)
        return false;
    std::vector<uint8_t> p;
    Put32(p, handle);
    // No answer is asked for, so the result tells only whether the exchange succeeded.
    return Request(kClose, p, nullptr, 0);
}

bool CPUDev::Seek(uint32_t handle, uint32_t block) {
    if (!handle)
        return false;
    std::vector<uint8_t> p;
    Put32(p, handle);
    Put32(p, block);
    return Request(kSeek, p, nullptr, 0);
}

bool CPUDev::DeleteFile(const char *name, bool raw) {
    if (!name)
        return false;
    uint8_t field[12];
    NameField(field, name, raw);
    return Request(kDelete, std::vector<uint8_t>(field, field + 12), nullptr, 0);
}

} // namespace dlv
