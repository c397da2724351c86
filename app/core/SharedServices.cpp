/*
 * Holds independent helpers that share no state: an error box chosen by code, text conversion,
 * version numbers and a check of the user's groups.
 */
#include "SharedServices.h"

#include "Codepage.h"
#include "MessageSink.h"
#include "StringTable.h"

#include <cstring>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace dlv {

void ShowSystemError(uint32_t error) {
    unsigned id = 0;
    switch (error) {
    case 0: return;
    case 111: id = 51618; break;
    case 87: id = 51619; break;
    case 232: id = 51620; break;
    case 50: id = 51621; break;
    default: break;
    }
    // Codes with their own text stop here, even where errno uses the same number for something
    // else.
    if (id) {
        ShowMessage(LoadString(id), LoadString(128), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    char buf[256];
    // This form of strerror_r returns the text itself, which need not lie in buf. The 13
    // characters compared below are the length of "Unknown error".
    const char* text = ::strerror_r(static_cast<int>(error), buf, sizeof buf);
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return;
    ShowMessage(text, "Error", MsgIcon::Information, MsgButtons::Ok);
}

std::string CStringToUtf8(const std::string& text) { return text; }

std::string CStringToAnsi(const std::string& text) { return text.empty() ? std::string() : Utf8ToAnsi(text); }

bool GetAppFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) {
#ifdef DLV_VERSION_MAJOR
    // A null pointer means the caller does not want that part.
    if (major)
        *major = DLV_VERSION_MAJOR;
    if (minor)
        *minor = DLV_VERSION_MINOR;
    if (build)
        *build = DLV_VERSION_BUILD;
    if (revision)
        *revision = DLV_VERSION_REVISION;
    return true;
#else
    for (uint16_t* p : {major, minor, build, revision})
        if (p)
            *p = 0;
    return false;
#endif
}

bool IsUserAdmin() {
    if (::geteuid() == 0)
        return true;
    // A size of 0 only asks for the number of groups; the second call fetches them.
    const int n = ::getgroups(0, nullptr);
    if (n < 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n) + 1);
    const int got = ::getgroups(n, groups.data());
    if (got < 0)
        return false;
    groups.resize(static_cast<size_t>(got));
    // The list from getgroups need not contain the effective group, so it is added here.
    groups.push_back(::getegid());
    // A group name the system does not have is skipped; one match is enough.
    for (const char* name : {"sudo", "wheel", "admin"}) {
        if (const group* g = ::getgrnam(name))
            for (gid_t id : groups)
                if (id == g->gr_gid)
                    return true;
    }
    return false;
}

} // namespace dlv
