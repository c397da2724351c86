#pragma once
// The maker's data-buffering library (libSpoolbank.so in the program
// folder), through which recorded traces go to another program instead of a
// file. The acquisition window holds one while it is open.
#include <string>

namespace dlv {

class CSpoolbankLink {
public:
    CSpoolbankLink() = default;
    ~CSpoolbankLink() { Unload(); }
    CSpoolbankLink(const CSpoolbankLink &) = delete;
    CSpoolbankLink &operator=(const CSpoolbankLink &) = delete;

    // Loads the library; a failure is shown in a box "DLL loading error"
    // with the loader's text and leaves the link unloaded.
    bool Load();
    void Unload();
    bool Loaded() const { return m_lib != nullptr; }
    // Empties the shared buffer; nothing when unloaded.
    void ClearDataBuf();
    // Appends one cell; true when stored.
    bool SetCell(const void *data, long length);

private:
    void Bind();
    void *m_lib = nullptr;
    bool m_bound = false;
    void (*m_clear)() = nullptr;
    bool (*m_setCell)(void *, long) = nullptr;
};

} // namespace dlv
