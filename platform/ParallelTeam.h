#pragma once
// The processor rule of the parallel loops: a team takes the processor
// count; above 7 processors it takes half of them, and each of its threads
// keeps to every other processor while it works. The rule applies to the
// team only, never to the whole process.
#include <atomic>
#include <exception>
#include <mutex>

namespace dlv {

// Threads of a parallel loop by the rule; AppOptions::fileThreads, when
// set, overrides it for the profile file reader and writer (see FileThreads).
int TeamThreads();
// Threads of the profile file reader and writer.
int FileThreads();

// Held by each thread inside a parallel region: keeps the thread on every
// other processor when the rule asks for it, and gives the thread its old
// affinity back on destruction (the threads of the pool live on).
class CTeamAffinity {
public:
    CTeamAffinity();
    ~CTeamAffinity();
    CTeamAffinity(const CTeamAffinity&) = delete;
    CTeamAffinity& operator=(const CTeamAffinity&) = delete;

private:
    bool m_bChanged = false;
    unsigned char m_old[128]; // a cpu_set_t
};

// What the threads of a parallel region throw. An exception must not leave
// the region (that ends the process), and a thread must not leave a
// worksharing loop that the others wait in: each thread runs its pieces of
// work through Run, which keeps the first exception and skips every piece
// after it, and the calling thread looks at the result once the team ended.
class CTeamErrors {
public:
    template <class F> void Run(F&& f) noexcept {
        if (Failed())
            return;
        try {
            f();
        } catch (...) {
            Keep(std::current_exception());
        }
    }
    bool Failed() const { return m_bFailed.load(std::memory_order_relaxed); }
    // Throws the kept exception on the calling thread.
    void Rethrow();
    // A thread ran out of memory: shows "Недостаточно памяти" and gives true.
    // Other exceptions are thrown again.
    bool ReportOutOfMemory();

private:
    void Keep(std::exception_ptr e) noexcept;
    std::atomic<bool> m_bFailed{false};
    std::mutex m_mutex;
    std::exception_ptr m_error;
};

// Runs body(i) for every i in [0, n) on a team by the rule (threads <= 0:
// the rule's count), each thread a block of consecutive indices. What a
// thread throws ends the team's work and is thrown again on the calling
// thread once the team ended.
template <class F> void TeamFor(int n, F&& body, int threads = 0) {
    if (threads <= 0)
        threads = TeamThreads();
    CTeamErrors errors;
#pragma omp parallel num_threads(threads) if (threads > 1 && n > 1)
    {
        CTeamAffinity affinity;
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i)
            errors.Run([&] { body(i); });
    }
    errors.Rethrow();
}

} // namespace dlv
