/*
 * Replaces the string table's lookup with one from a shared library, at most once and only when
 * the host's setting asks.
 */
#include "PlbLanguage.h"

#include "Paths.h"
#include "Settings.h"
#include "StringTable.h"

#include <dlfcn.h>

#include <mutex>

namespace plb {

void UseHostLanguage() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (dlv::GetProfileInt("SectView", "CurLang", 1049) != 936)
            return;
        // Kept loaded: the lookup's texts live in it.
        void* lib = ::dlopen(dlv::JoinPath(dlv::ProgramDir(), "libDelvora32chs.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // A missing library or function leaves the current lookup in place.
        if (auto lookup = reinterpret_cast<dlv::StringLookup>(lib ? ::dlsym(lib, "DlvLoadString") : nullptr))
            dlv::SetStringLookup(lookup);
        else if (lib)
            ::dlclose(lib);
    });
}

} // namespace plb
