/*
 * Sizes the teams of the parallel loops, pins their threads and carries their exceptions out.
 * TeamThreads and CTeamAffinity test the same processor threshold, so a halved team goes with a
 * halved set of processors. CTeamErrors keeps the first exception under a mutex, beside an atomic
 * flag that lets threads skip work without locking.
 */
#include "ParallelTeam.h"

#include "AppOptions.h"
#include "MessageSink.h"
#include "StringTable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

namespace dlv {
namespace {

constexpr int kRuleAbove = 7;

bool RuleApplies() { return omp_get_num_procs() > kRuleAbove; }

} // namespace

int TeamThreads() {
    int n = omp_get_num_procs();
    // Before the OpenMP limit, 7 processors give 7 threads and 8 give 4.
    if (n > kRuleAbove)
        n /= 2;
    // Never past the OpenMP limit the environment sets (OMP_NUM_THREADS).
    n = std::min(n, omp_get_max_threads());
    return n < 1 ? 1 : n;
}

int FileThreads() {
    int forced = AppOptions::Instance().fileThreads.load();
    return forced > 0 ? forced : TeamThreads();
}

CTeamAffinity::CTeamAffinity() {
    static_assert(sizeof m_old >= sizeof(cpu_set_t));
    if (AppOptions::Instance().fileThreads.load() > 0 || !RuleApplies())
        return;
    cpu_set_t old;
    CPU_ZERO(&old);
    if (pthread_getaffinity_np(pthread_self(), sizeof old, &old) != 0)
        return;
    // Every other processor of those present (the mask 0x55555555...).
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int kept = 0;
    // Keeps just the even processors the thread may already use: 0 to 7 leaves 0, 2, 4 and 6,
    // while a mask of odd ones keeps none and the affinity stays unchanged.
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu += 2)
        if (CPU_ISSET(cpu, &old)) {
            CPU_SET(cpu, &mask);
            ++kept;
        }
    if (kept == 0 || pthread_setaffinity_np(pthread_self(), sizeof mask, &mask) != 0)
        return;
    std::memcpy(m_old, &old, sizeof old);
    m_bChanged = true;
}

CTeamAffinity::~CTeamAffinity() {
    if (m_bChanged) {
        cpu_set_t old;
        std::memcpy(&old, m_old, sizeof old);
        pthread_setaffinity_np(pthread_self(), sizeof old, &old);
    }
}

void CTeamErrors::Keep(std::exception_ptr e) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_error)
        m_error = e;
    // Relaxed order is enough, since the flag only says to skip work and the exception itself is
    // read under the mutex.
    m_bFailed.store(true, std::memory_order_relaxed);
}

void CTeamErrors::Rethrow() {
    std::exception_ptr e;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        e = m_error;
    }
    if (e)
        std::rethrow_exception(e);
}

bool CTeamErrors::ReportOutOfMemory() {
    if (!Failed())
        return false;
    // Throwing the kept exception again is how its type is found out.
    try {
        Rethrow();
    } catch (const std::bad_alloc&) {
        ShowMessage(LoadString(70051));
        return true;
    }
    return false;
}

} // namespace dlv
