#include "FileUtil.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dlv {

std::string ErrnoText(int err) {
    // The system's reason in the user's words; a full or failing disk in the
    // words a save needs.
    static const std::pair<int, unsigned> kWords[] = {
        {ENOSPC, 70410},       {EDQUOT, 70411},        {EFBIG, 70412},        {EROFS, 70413},
        {EIO, 70414},          {ENOENT, 72803},        {EACCES, 72804},       {EPERM, 72805},
        {EBUSY, 72806},        {ENODEV, 72807},        {ENXIO, 72808},        {ENOTTY, 72810},
        {EINVAL, 72811},       {EAGAIN, 72812},        {EADDRINUSE, 72815},   {EADDRNOTAVAIL, 72816},
        {ENETUNREACH, 72817},  {EHOSTUNREACH, 72818},  {ECONNREFUSED, 72819}, {ETIMEDOUT, 72820},
        {EISDIR, 72821},       {ENOTDIR, 72822},       {EMFILE, 72823},       {ENOMEM, 72824},
        {ENAMETOOLONG, 72826}, {EEXIST, 72827},
    };
    for (const auto& [e, id] : kWords)
        if (e == err)
            return LoadString(id);
    // Any other: its number and the system's own text, quoted.
    return StrFormat(LoadString(72802).c_str(), err, std::strerror(err));
}

std::string FileNamePart(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string FolderPart(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

} // namespace dlv
