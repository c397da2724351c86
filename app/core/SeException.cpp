/*
 * Turns processor signals into C++ exceptions by jumping out of the handler. RunGuarded saves its
 * position in a GuardFrame and links it into a per-thread chain; OnFault fills the thread's record
 * and jumps to the top frame, where RunGuarded throws. SE_Translator_Install must have run on the
 * thread first, or OnFault falls back to the default action.
 */
#include "SeException.h"

#include "MessageSink.h"
#include "StringTable.h"

#include <csetjmp>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

namespace dlv {
namespace {

// Lives on the stack of one RunGuarded call; prev leads to the enclosing call, so nested guards
// each take their own faults.
struct GuardFrame {
    sigjmp_buf env;
    GuardFrame* prev;
};

thread_local GuardFrame* t_top = nullptr;
// SE_Exception points to this record, so the next fault on the thread overwrites what an earlier
// exception sees through m_pRecord; its m_nCode is a separate copy.
thread_local SeRecord t_record;
thread_local bool t_installed = false;

const int kSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS};

void OnFault(int sig, siginfo_t* info, void*) {
    GuardFrame* f = t_top;
    if (!t_installed || !f) {
        // Not inside a guarded command: let the default action end the process.
        ::signal(sig, SIG_DFL);
        // A code of 0 or less marks a signal sent by a process, which would not come again after
        // the return, so it is raised once more. A real fault recurs when its instruction runs
        // again.
        if (info && info->si_code <= 0)
            ::raise(sig);
        return;
    }
    t_record.ExceptionCode = SeCodeOfSignal(sig, info ? info->si_code : 0);
    t_record.ExceptionFlags = 0;
    t_record.ExceptionAddress = info ? info->si_addr : nullptr;
    siglongjmp(f->env, 1);
}

} // namespace

// An integer division by zero arrives as SIGFPE with FPE_INTDIV, becomes 0xC0000094 and gets text
// 51738 from SeMessageId.
unsigned SeCodeOfSignal(int sig, int siCode) {
    switch (sig) {
    case SIGSEGV: return 0xC0000005;
    case SIGFPE:
        switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGILL: return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGBUS: return siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    default: return 0;
    }
}

// Knows more codes than SeCodeOfSignal yields, such as 0x80000003; a code not listed gets 51739.
unsigned SeMessageId(unsigned code) {
    switch (code) {
    case 0x80000002: return 51743;
    case 0x80000003: return 51742;
    case 0x80000004: return 51757;
    case 0xC0000005: return 51740;
    case 0xC0000006: return 51752;
    case 0xC000001D: return 51751;
    case 0xC0000025: return 51755;
    case 0xC0000026: return 51754;
    case 0xC000008C: return 51741;
    case 0xC000008D: return 51744;
    case 0xC000008E: return 51745;
    case 0xC000008F: return 51746;
    case 0xC0000090: return 51747;
    case 0xC0000091: return 51748;
    case 0xC0000092: return 51749;
    case 0xC0000093: return 51750;
    case 0xC0000094: return 51738;
    case 0xC0000095: return 51753;
    case 0xC0000096: return 51756;
    case 0xC00000FD: return 51758;
    default: return 51739;
    }
}

std::string& SE_Exception::GetMessage() {
    m_strMessage = LoadString(SeMessageId(m_nCode));
    return m_strMessage;
}

void SE_Exception::Report() {
    // The call stack goes to the debug output (stderr here).
    void* frames[64];
    int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, STDERR_FILENO);

    std::string text = LoadString(51759);
    const std::string msg = GetMessage();
    // Only the first "%1" is replaced; a text without it is shown as it is.
    if (auto pos = text.find("%1"); pos != std::string::npos)
        text.replace(pos, 2, msg);
    ShowMessage(text, LoadString(128), MsgIcon::Error, MsgButtons::Ok);
    // OnFault sets the flags to 0, so its faults return to the caller after the box.
    if (m_pRecord && m_pRecord->ExceptionFlags == kNonContinuable)
        std::_Exit(-1);
}

void SE_Translator_Install() {
    // The flag is per thread because the alternate stack is; the sigaction calls below act on the
    // whole process and are simply repeated by another thread.
    if (t_installed)
        return;
    // Room for the handler when the fault is a stack overflow; lives as long as the thread.
    static thread_local std::unique_ptr<char[]> altStack;
    const size_t size = 64 * 1024;
    altStack.reset(new char[size]);
    stack_t ss{};
    ss.ss_sp = altStack.get();
    ss.ss_size = size;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
    t_installed = true;
}

void RunGuarded(void (*fn)(void*), void* ctx) {
    GuardFrame frame;
    frame.prev = t_top;
    // The second argument saves the signal mask. Without it the signal would stay blocked after
    // the jump out of the handler, and the next such fault would end the process.
    if (sigsetjmp(frame.env, 1) == 0) {
        t_top = &frame;
        try {
            fn(ctx);
        } catch (...) {
            // An ordinary exception also leaves this call, and t_top must not keep pointing to its
            // dead frame.
            t_top = frame.prev;
            throw;
        }
        t_top = frame.prev;
        return;
    }
    // Reached only through siglongjmp. Unlinking before the throw sends a later fault to the
    // enclosing guard.
    t_top = frame.prev;
    throw SE_Exception(t_record.ExceptionCode, &t_record);
}

} // namespace dlv
