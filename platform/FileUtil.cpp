#include "FileUtil.h"

#include "StringTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

std::string ErrnoText(int err) {
    // What a full or failing disk does to a save, in the user's words.
    switch (err) {
    case ENOSPC: return LoadString(70410);
    case EDQUOT: return LoadString(70411);
    case EFBIG: return LoadString(70412);
    case EROFS: return LoadString(70413);
    case EIO: return LoadString(70414);
    default: break;
    }
    char buf[256];
    // GNU strerror_r returns the text, which may not be in buf.
    const char* t = strerror_r(err, buf, sizeof buf);
    return t;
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
