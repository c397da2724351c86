/*
 * Reads a file whole into memory and derives its modification time as local time in 100 ns ticks;
 * both outputs are cleared first and filled only once every byte has arrived.
 */
#include "RomImage.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace dlv {

bool ReadCodeFile(const std::string &path, std::vector<uint8_t> *data, FileTime *localTime) {
    data->clear();
    *localTime = 0;
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    if (!in || ::stat(path.c_str(), &st) != 0 || st.st_size <= 0)
        return false;
    std::vector<uint8_t> bytes(std::size_t(st.st_size));
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    if (in.gcount() != std::streamsize(bytes.size()))
        return false;
    std::tm tm{};
    // tm_gmtoff is the zone offset in force at mtime itself, so a summer file read in winter keeps
    // its summer offset.
    const std::time_t mtime = st.st_mtim.tv_sec;
    ::localtime_r(&mtime, &tm);
    *localTime = kFileTimeUnixEpoch + (int64_t(mtime) + tm.tm_gmtoff) * 10000000 + st.st_mtim.tv_nsec / 100;
    *data = std::move(bytes);
    return true;
}

} // namespace dlv
