/*
 * Switches the texts to a language library lying beside the one that holds anchor, and back.
 * UseResourceLibrary installs the lookup only once both the loading and the symbol search have
 * succeeded; the handle it returns is what FreeResourceLibrary later takes.
 */
#include "ResourceLibrary.h"
#include "StringTable.h"

#include <dlfcn.h>

namespace dlv {

void* UseResourceLibrary(const void* anchor, const std::string& name, int language) {
    if (language == 1049 || name.empty())
        return nullptr;
    Dl_info info{};
    if (!::dladdr(anchor, &info) || !info.dli_fname)
        return nullptr;
    std::string folder = info.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    const std::string path = folder + "/lib" + name + (language == 2052 ? "-Chi" : "-Eng") + ".so";
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return nullptr;
    auto lookup = reinterpret_cast<StringLookup>(::dlsym(h, "DlvLoadString"));
    if (!lookup) {
        ::dlclose(h);
        return nullptr;
    }
    SetStringLookup(lookup);
    return h;
}

void FreeResourceLibrary(void*& handle) {
    if (!handle)
        return;
    // Removed before dlclose, since the pointer leads into code that is about to be unloaded.
    SetStringLookup(nullptr);
    ::dlclose(handle);
    handle = nullptr;
}

} // namespace dlv
