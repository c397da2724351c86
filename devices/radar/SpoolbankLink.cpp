/*
 * Wraps a shared library opened at run time: Load opens it, the first ClearDataBuf or SetCell
 * looks up both exports, and Unload closes it and drops the pointers, so a later Load binds
 * afresh.
 */
#include "SpoolbankLink.h"

#include "MessageSink.h"
#include "Paths.h"

#include <dlfcn.h>

namespace dlv {

bool CSpoolbankLink::Load() {
    Unload();
    m_lib = ::dlopen(JoinPath(ProgramDir(), "libSpoolbank.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) {
        const char *why = ::dlerror();
        ShowMessage(why ? why : "libSpoolbank.so", "DLL loading error", MsgIcon::Error);
        return false;
    }
    return true;
}

void CSpoolbankLink::Unload() {
    if (m_lib)
        ::dlclose(m_lib);
    m_lib = nullptr;
    m_bound = false;
    m_clear = nullptr;
    m_setCell = nullptr;
}

// The exports are bound on first use.
void CSpoolbankLink::Bind() {
    if (m_bound || !m_lib)
        return;
    // Set before the lookups, so a missing export is not searched for again on each call; its
    // pointer stays null, which the callers test.
    m_bound = true;
    m_clear = reinterpret_cast<void (*)()>(::dlsym(m_lib, "DBClearDataBuf"));
    m_setCell = reinterpret_cast<bool (*)(void *, long)>(::dlsym(m_lib, "DBSetCellToSharedMem"));
}

void CSpoolbankLink::ClearDataBuf() {
    Bind();
    if (m_clear)
        m_clear();
}

bool CSpoolbankLink::SetCell(const void *data, long length) {
    Bind();
    return m_setCell && m_setCell(const_cast<void *>(data), length);
}

} // namespace dlv
