/*
 * Loads the odometer library at run time, so the program starts without it; the copy in the
 * program folder is tried before the search path.
 */
#include "OdometraLink.h"

#include "Paths.h"

#include <dlfcn.h>

namespace dlv {

void *OpenOdometra(GetSensorCountFn *fn) {
    *fn = nullptr;
    void *lib = ::dlopen(JoinPath(ProgramDir(), "libOdometra.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        lib = ::dlopen("libOdometra.so", RTLD_NOW | RTLD_LOCAL);
    if (lib)
        *fn = reinterpret_cast<GetSensorCountFn>(::dlsym(lib, "getSensorCount"));
    return lib;
}

void CloseOdometra(void *handle) {
    if (handle)
        ::dlclose(handle);
}

} // namespace dlv
