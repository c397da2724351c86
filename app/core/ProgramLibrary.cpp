/*
 * Maps a Windows-style library name to a file in the program folder, loads it and looks up its
 * symbols. LoadFormLibrary and ChooseLanguage both load through LoadProgramLibrary; the first
 * reports a failure in a box, the second falls back to 1049. The caller owns the handle it gets.
 */
#include "ProgramLibrary.h"

#include "MessageSink.h"
#include "Paths.h"
#include "StringTable.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace dlv {

std::string LinuxLibraryName(const std::string& name) {
    std::string base = name;
    const std::string dll = ".dll";
    // A bare ".dll" is not longer than the suffix and stays whole. The tail is compared in lower
    // case, so "Auxmod.DLL" gives "libAuxmod.so".
    if (base.size() > dll.size()) {
        std::string tail = base.substr(base.size() - dll.size());
        for (char& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == dll)
            base.resize(base.size() - dll.size());
    }
    if (base.size() > 3 && base.ends_with(".so"))
        return base;
    return "lib" + base + ".so";
}

void* LoadProgramLibrary(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return nullptr;
    const std::string path = JoinPath(ProgramDir(), LinuxLibraryName(name));
    // Without a leading '/', dlopen would use the current folder or its search path.
    if (path.empty() || path[0] != '/')
        return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeProgramLibrary(void* handle) {
    if (handle)
        ::dlclose(handle);
}

void* LibrarySymbol(void* handle, const char* symbol) { return handle ? ::dlsym(handle, symbol) : nullptr; }

void* LoadFormLibrary() {
    void* lib = LoadProgramLibrary("Auxmod.dll");
    if (!lib) {
        // dlerror can be null when LoadProgramLibrary gave up before reaching dlopen.
        const char* why = ::dlerror();
        ShowMessage(why ? why : std::strerror(ENOENT), "Error loading Auxmod.dll", MsgIcon::Information);
    }
    return lib;
}

int ChooseLanguage(int stored, void*& handle) {
    handle = nullptr;
    unsigned nameId = 0;
    if (stored == 936)
        nameId = 40027;
    else if (stored == 1033)
        nameId = 51899;
    else
        return 1049;
    void* lib = LoadProgramLibrary(LoadString(nameId));
    auto lookup = reinterpret_cast<StringLookup>(LibrarySymbol(lib, "DlvLoadString"));
    // A null lib also gives a null lookup, so a failed load and a missing export both end here.
    if (!lookup) {
        FreeProgramLibrary(lib);
        return 1049;
    }
    // The lookup's code lives in this library, so it must stay loaded while the lookup is in use.
    handle = lib;
    SetStringLookup(lookup);
    return stored;
}

} // namespace dlv
