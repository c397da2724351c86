/*
 * Lets a newly started program pass its file argument to the instance that is already running. A
 * shared memory block holds a 32-bit window value in its first four bytes and a zero-terminated
 * UTF-16 path behind it; a Unix socket carries the message with the path's length.
 * HandOverToRunningInstance needs a block that Create has opened and found to exist. It writes the
 * path before it sends the message, so the receiver finds the text in place.
 */
#include "InstanceBlock.h"

#include "Codepage.h"
#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace dlv {

// This ends just the mapping; the named block lives on until Remove unlinks it.
InstanceBlock::~InstanceBlock() {
    if (m_pData)
        ::munmap(m_pData, kBlockSize);
}

namespace {

// DELVORA_INSTANCE_KEY keeps instances of one user apart (tests run side by
// side with the user's own program); only a short plain name is taken.
std::string InstanceKey() {
    const char* key = std::getenv("DELVORA_INSTANCE_KEY");
    if (!key || !*key)
        return {};
    std::string k(key);
    if (k.size() > 64)
        return {};
    // A slash is refused as well, since the key becomes part of a block name and a file name. A
    // refused key acts like none.
    for (char c : k)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return {};
    return "-" + k;
}

} // namespace

// Block names are shared by all users of the machine, hence the user id in this one.
std::string InstanceBlock::Name() { return "/Delvora32MappingFile-1-" + std::to_string(::getuid()) + InstanceKey(); }

std::string InstanceBlock::SocketPath() {
    const std::string dir = PrivateTempDir();
    if (dir.empty())
        return {};
    return JoinPath(dir, "Delvora32MappingFile-1" + InstanceKey() + ".sock");
}

void InstanceBlock::Remove(const std::string& name) { ::shm_unlink(name.c_str()); }

bool InstanceBlock::Create(const std::string& name) {
    // O_EXCL lets exactly one of two simultaneous starts create the block; the other gets EEXIST
    // and opens it.
    int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_bExisted = false;
    } else if (errno == EEXIST) {
        m_bExisted = true;
        fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        m_nError = errno;
        return false;
    }
    // A fresh block has size 0 and is grown to kBlockSize, filled with zeros; touching mapped
    // pages beyond its end would raise SIGBUS.
    struct stat st{};
    // Refuse a block that belongs to someone else.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() ||
        (st.st_size < kBlockSize && ::ftruncate(fd, kBlockSize) != 0)) {
        m_nError = errno ? errno : EACCES;
        ::close(fd);
        return false;
    }
    void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        m_nError = errno;
        return false;
    }
    m_pData = static_cast<uint8_t*>(p);
    return true;
}

uint32_t InstanceBlock::ReadWindow() const {
    uint32_t w = 0;
    if (m_pData)
        std::memcpy(&w, m_pData, 4);
    return w;
}

void InstanceBlock::WriteWindow(uint32_t window) {
    if (m_pData)
        std::memcpy(m_pData, &window, 4);
}

int InstanceBlock::WritePath(const std::u16string& path) {
    if (!m_pData)
        return 0;
    const int n = static_cast<int>(std::min<size_t>(path.size(), kMaxHandOverChars));
    // Clears what a longer, earlier path left behind, so ReadPath stops at the right place.
    std::memset(m_pData + 4, 0, kBlockSize - 4);
    for (int i = 0; i < n; ++i) {
        const uint16_t c = path[i];
        // Low byte first: a leading "A" (0x0041) puts 0x41 at offset 4 and 0x00 at offset 5.
        m_pData[4 + 2 * i] = static_cast<uint8_t>(c & 0xFF);
        m_pData[5 + 2 * i] = static_cast<uint8_t>(c >> 8);
    }
    return n;
}

std::u16string InstanceBlock::ReadPath() const {
    std::u16string s;
    if (!m_pData)
        return s;
    for (int i = 0; i < (kBlockSize - 4) / 2; ++i) {
        const char16_t c = static_cast<char16_t>(m_pData[4 + 2 * i] | (m_pData[5 + 2 * i] << 8));
        if (c == 0)
            break;
        s.push_back(c);
    }
    return s;
}

bool IsInstanceWindow(uint32_t window) {
    if (window == 0 || static_cast<pid_t>(window) == ::getpid())
        return false;
    // The window value is used as a process id. Signal 0 delivers nothing and just tests for the
    // process; EPERM means that it exists but may not be signalled.
    return ::kill(static_cast<pid_t>(window), 0) == 0 || errno == EPERM;
}

bool SendHandOver(int count) {
    const std::string path = InstanceBlock::SocketPath();
    sockaddr_un addr{};
    // The path must leave room for its terminator, which the copy below includes.
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (ok) {
        uint32_t msg[3] = {kMsgHandOver, static_cast<uint32_t>(count), static_cast<uint32_t>(count)};
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the program.
        ok = ::send(fd, msg, sizeof(msg), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(msg));
    }
    ::close(fd);
    return ok;
}

bool HandOverToRunningInstance(InstanceBlock& block, const std::string& firstArg) {
    if (!block.IsOpen() || !block.AlreadyExisted() || firstArg.empty())
        return false;
    if (!IsInstanceWindow(block.ReadWindow()))
        return false;
    // The running instance has its own current folder: hand over an absolute path.
    std::string path = firstArg;
    if (path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof(cwd)))
            path = JoinPath(cwd, path);
    }
    // Counts UTF-16 units after any cut, not UTF-8 bytes: "é" is two bytes in UTF-8 but adds one
    // here.
    const int n = block.WritePath(Utf8ToUtf16(path));
    return SendHandOver(n);
}

} // namespace dlv
