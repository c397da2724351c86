// The acquisition worker: one thread that runs the per-trace step until it
// is told to stop. Stopping sets a flag that every wait of the worker wakes
// on, makes a radar exchange in progress give up, and joins the thread; the
// thread is never killed, so no lock is left held.
#include "AcqEngine.h"

namespace dlv {

bool CAcqEngine::StartDataPipe() {
    m_radar.m_bSuspended = false;
    if (m_bPipeRunning)
        return true;
    if (m_worker.joinable())
        m_worker.join();
    m_bStopPipe = false;
    try {
        m_worker = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error &) {
        return false;
    }
    m_bPipeRunning = true;
    return true;
}

void CAcqEngine::WorkerLoop() {
    while (!m_bStopPipe) {
        // Before the radar is set up there is nothing to hurry for.
        if (!m_radar.m_bReady[0] && !m_bRadarOn)
            m_clock.SleepMs(20);
        if (m_bStopPipe)
            break;
        AcquireTrace();
    }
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
    if (m_worker.joinable())
        m_worker.join();
    return true;
}

void CAcqEngine::WaitWhilePaused() {
    std::unique_lock<std::mutex> lk(m_csPause);
    m_bHeld = m_bPaused && !m_bStopPipe;
    m_pauseCv.wait(lk, [this] { return !m_bPaused || m_bStopPipe; });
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
