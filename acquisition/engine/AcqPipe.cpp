// The acquisition worker: one thread that runs the per-trace step until it
// is told to stop. Stopping sets a flag that every wait of the worker wakes
// on, makes a radar exchange in progress give up, and joins the thread; the
// thread is never killed, so no lock is left held.
#include "AcqEngine.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dlv {

bool CAcqEngine::StartDataPipe() {
    m_radar.m_bSuspended = false;
    if (m_bPipeRunning)
        return true;
    if (m_worker.joinable())
        m_worker.join();
    m_bStopPipe = false;
    {
        std::lock_guard<std::mutex> lk(m_csWorkerEnd);
        m_bWorkerEnded = false;
    }
    try {
        m_worker = std::thread([this] {
            WorkerLoop();
            std::lock_guard<std::mutex> lk(m_csWorkerEnd);
            m_bWorkerEnded = true;
            m_workerEndCv.notify_all();
        });
    } catch (const std::system_error &) {
        return false;
    }
    m_bPipeRunning = true;
    return true;
}

// The radar is served first: the time-critical thread priority (highest
// on the network link, whose library has threads of its own) is a raised
// nice value of the ordinary scheduler, where the process may raise it. It
// is not real time: a real-time worker pinned to one processor would starve
// a second acquisition, or any thread, sharing that processor. Pinned to the
// second processor when this process may run there, as the radar's timing
// was tuned so.
void CAcqEngine::ScheduleWorker() {
    std::string how;
    const bool library = m_radar.Kind() == kLinkLibrary;
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    m_nWorkerTid = int(tid);
    const int nice = library ? -5 : -10;
    if (::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0)
        how = StrFormat("SCHED_OTHER nice %d", nice);
    else
        how = StrFormat("SCHED_OTHER nice %d (a raised priority refused: %s)", ::getpriority(PRIO_PROCESS, id_t(tid)),
                        std::strerror(errno));
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1 && CPU_ISSET(1, &allowed)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(1, &one);
        if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0)
            how += ", processor 2";
        else
            how += ", not pinned";
    } else {
        how += ", not pinned (the second processor is not this process's)";
    }
    std::lock_guard<std::mutex> lk(m_csScheduling);
    m_strScheduling = how;
}

std::string CAcqEngine::WorkerScheduling() const {
    std::lock_guard<std::mutex> lk(m_csScheduling);
    return m_strScheduling;
}

bool CAcqEngine::SetWorkerNice(int nice) {
    const int tid = m_nWorkerTid.load();
    if (!m_bPipeRunning || tid <= 0)
        return false;
    return ::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0;
}

int CAcqEngine::WorkerNice() const {
    const int tid = m_nWorkerTid.load();
    if (!m_bPipeRunning || tid <= 0)
        return 0;
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, id_t(tid));
    return errno == 0 ? n : 0;
}

void CAcqEngine::WorkerLoop() {
    ScheduleWorker();
    int64_t lastEnd = m_clock.NowMs();
    while (!m_bStopPipe) {
        // Before the radar is set up there is nothing to hurry for.
        if (!m_radar.m_bReady[0] && !m_bRadarOn)
            m_clock.SleepMs(20);
        if (m_bStopPipe)
            break;
        const int64_t start = m_clock.NowMs();
        m_nStepPause = int(start - lastEnd);
        AcquireTrace();
        m_bStepping = false;
        lastEnd = m_clock.NowMs();
        m_nStepTime = int(lastEnd - start);
    }
}

void CAcqEngine::CheckLine(int errorWord) {
    if (m_bLineLost || m_bStopPipe || !m_bRadarOn)
        return;
    if (m_radar.LineError()) {
        EnterLineLost(m_radar.LineErrorText());
        return;
    }
    // A radar that stays silent past the warm-up is as good as gone: after
    // a few silent steps, or at once when nothing came for kSilentMs (a
    // radar silent since the warm-up, or steps that wait long each).
    const int64_t start = m_nRadarStart.load();
    const int64_t now = m_clock.NowMs();
    if ((errorWord & 15) == radarerr::kNoLink && start > 0 && now - start >= kGraceMs) {
        if (++m_nSilentSteps >= kSilentSteps || now - m_nLastGoodMs.load() >= kSilentMs)
            EnterLineLost(NoLinkText());
    } else if ((errorWord & 15) != radarerr::kNoLink) {
        m_nSilentSteps = 0;
    }
}

std::string CAcqEngine::NoLinkText() const {
    // The port's name and the device behind it: "COM1:" alone tells a Linux operator nothing.
    std::string where = m_radar.PortName();
    const std::string &path = m_radar.DevicePath();
    if (!path.empty() && where.find(path) == std::string::npos)
        where = where.empty() ? path : where + " " + path;
    std::string text = LoadString(51671);
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, where);
    return text;
}

void CAcqEngine::EnterLineLost(const std::string &text) {
    m_bLineLost = true;
    m_nLastRetry = m_clock.NowMs();
    m_nSilentSteps = 0;
    {
        // Every whole trace so far stays: a continuous file is finished as at a stop.
        std::lock_guard<std::mutex> lk(m_csData);
        StopRecordingLocked();
    }
    m_bRadarProgrammed = false;
    m_nLibraryRecordsAtLoss = ReceiveState().LibraryRecords.load();
    m_events.LinkLost(text);
}

void CAcqEngine::RecoverLine() {
    while (!m_bStopPipe && m_bRadarOn && m_clock.NowMs() - m_nLastRetry < kRetryMs)
        m_clock.SleepMs(20);
    if (m_bStopPipe || !m_bRadarOn)
        return;
    m_nLastRetry = m_clock.NowMs();
    if (m_radar.LineError() && !m_radar.ReopenLine())
        return;
    // The network link's library answers from what it holds while the radar
    // is away: the radar is back once it streams again.
    if (m_radar.Kind() == kLinkLibrary && ReceiveState().LibraryRecords.load() == m_nLibraryRecordsAtLoss)
        return;
    // The radar lost what it was told: it is identified and programmed afresh.
    ReceiveState().CurrentCommand = 0;
    m_radar.m_nBlockIndex = 0;
    m_radar.m_bFilterSent = false;
    if (!ProgramRadar(false) || m_radar.LineError())
        return;
    m_nLastRetry = m_clock.NowMs();
    m_nLastGoodMs = m_nLastRetry;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        m_bRebasePosition = true;
    }
    m_bLineLost = false;
    m_events.LinkRestored();
}

bool CAcqEngine::StopDataPipe() {
    if (!m_bPipeRunning)
        return true;
    m_bStopPipe = true;
    m_bPipeRunning = false;
    m_radar.m_bSuspended = true;
    {
        std::lock_guard<std::mutex> lk(m_csPause);
        m_pauseCv.notify_all();
    }
    if (m_worker.joinable()) {
        // A thread cannot be ended from outside safely: an exchange that
        // does not look at the abort flag is waited for, and said so.
        std::unique_lock<std::mutex> lk(m_csWorkerEnd);
        if (!m_workerEndCv.wait_for(lk, std::chrono::milliseconds(kStopWaitMs), [this] { return m_bWorkerEnded; })) {
            const std::string text = StrFormat(LoadString(72642).c_str(), kStopWaitMs);
            std::fprintf(stderr, "%s\n", text.c_str());
            m_events.Message(text);
        }
        lk.unlock();
        m_worker.join();
    }
    m_nWorkerTid = 0;
    return true;
}

void CAcqEngine::WaitWhilePaused() {
    std::unique_lock<std::mutex> lk(m_csPause);
    for (;;) {
        m_bHeld = m_bPaused && !m_bStopPipe;
        m_pauseCv.wait(lk, [this] { return !m_bPaused || m_bStopPipe || m_bSetPending; });
        if (m_bStopPipe || !m_bSetPending)
            break;
        // A parameter set handed over meanwhile is taken between the steps.
        lk.unlock();
        TakePendingSet();
        lk.lock();
    }
    m_bHeld = false;
}

void CAcqEngine::Pause(bool paused) {
    {
        std::lock_guard<std::mutex> lk(m_csPause);
        if (m_bPaused == paused)
            return;
        m_bPaused = paused;
    }
    m_pauseCv.notify_all();
    if (m_bSounds)
        m_events.Sound(paused ? "WindowsLogoff" : "WindowsLogon");
}

} // namespace dlv
