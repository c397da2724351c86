#pragma once
// Processor faults inside a guarded command become an SE_Exception report
// instead of ending the program. SIGSEGV, SIGFPE, SIGILL and SIGBUS raised
// while RunGuarded is on the stack jump back to it; the command is abandoned
// there (what it held may leak) and the program goes on.
#include <cstdint>
#include <string>
#include <type_traits>

namespace dlv {

// The part of the fault's record that the report reads.
struct SeRecord {
    uint32_t ExceptionCode = 0;
    uint32_t ExceptionFlags = 0; // kNonContinuable ends the program after the report
    const void* ExceptionAddress = nullptr;
};
inline constexpr uint32_t kNonContinuable = 1;

class SE_Exception {
public:
    SE_Exception(unsigned code, SeRecord* record) : m_nCode(code), m_pRecord(record) {}
    SE_Exception(const SE_Exception&) = default;

    // The text of the code in the current interface language.
    std::string& GetMessage();
    // Shows the fault box; ends the process with -1 after a fault that cannot go on.
    void Report();

    unsigned m_nCode;
    SeRecord* m_pRecord;
    std::string m_strMessage;
};

// String id of the text for a fault code.
unsigned SeMessageId(unsigned code);
// Windows-style fault code of a signal and its si_code.
unsigned SeCodeOfSignal(int sig, int siCode);

// Installs the fault handlers and an alternate signal stack for the calling
// thread (so that a stack overflow can still be reported).
void SE_Translator_Install();

// Runs fn; a processor fault inside it throws SE_Exception from here.
void RunGuarded(void (*fn)(void*), void* ctx);

template <class F>
void RunGuardedCall(F&& f) {
    using Fn = std::remove_reference_t<F>;
    RunGuarded([](void* p) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)));
}

// The command boundary: runs f, reports a fault and returns false after one.
template <class F>
bool GuardCommand(F&& f) {
    try {
        RunGuardedCall(f);
        return true;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

} // namespace dlv
