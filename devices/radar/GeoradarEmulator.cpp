/*
 * Plays the radar's end of the request and answer exchange. A worker thread reads one request at a
 * time, picks the reply by its command number and writes back an acknowledgement, an
 * identification or a trace paced by the source's times. Start creates the device and the worker,
 * which idles until SetAnswering opens the port; Stop ends both. The worker and the handlers share
 * the device under m_lock, and the atomic switches get the worker out of its waits so that a
 * handler can have that lock.
 */
#include "GeoradarEmulator.h"

#include "FileUtil.h"

#include "PortChooser.h"
#include "RadarBytes.h"
#include "Settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include <pthread.h>

namespace dlv {

using namespace radarbytes;

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Truncation is toward zero, so -1.9 gives -1. The clamp comes before the cast, because converting
// a float outside the 16-bit range is undefined: 40000.7 becomes 32767.
int16_t EmuSample(float v) {
    // True only for NaN, which would otherwise pass through the clamp into the cast.
    if (!(v == v))
        return 0;
    return int16_t(std::clamp(std::trunc(v), -32768.f, 32767.f));
}

CGeoradarEmulator::CGeoradarEmulator(IEmuTraceSource *source) : m_source(source) {
    m_programPort = GetProfileInt(kCommSection, "ProgramUDPPort", 6767);
    m_radarPort = GetProfileInt(kCommSection, "RadarUDPPort", 6768);
    m_radarAddress = uint32_t(GetProfileInt(kCommSection, "RadarIPAddress", int(0x0A0000C8)));
    if (m_source) {
        m_traces = m_source->Traces();
        m_samples = m_source->Samples();
    }
}

CGeoradarEmulator::~CGeoradarEmulator() {
    // The worker must be joined before the members go: destroying a joinable std::thread ends the
    // program.
    Stop();
    // The settings get their earlier ports back.
    if (m_portsSwapped) {
        WriteProfileInt(kCommSection, "ProgramUDPPort", m_programPort);
        WriteProfileInt(kCommSection, "RadarUDPPort", m_radarPort);
    }
}

bool CGeoradarEmulator::Start() {
    // The two ports are written crosswise: with the defaults the settings now say 6768 for the
    // program and 6767 for the radar. The members keep the values read in the constructor, from
    // which the destructor restores them.
    WriteProfileInt(kCommSection, "ProgramUDPPort", m_radarPort);
    WriteProfileInt(kCommSection, "RadarUDPPort", m_programPort);
    m_portsSwapped = true;
    m_device = std::make_unique<CRadarDev>();
    m_device->LoadAllAntennas();
    m_device->Open();
    m_device->m_bSuspended = false;
    int index = 0;
    m_device->GetAntennaType(&index, nullptr);
    m_device->m_bEmulator = true;
    m_stop = false;
    m_worker = std::thread([this] { Run(); });
    // The highest priority the process may take; without the right to it the worker runs as it is.
    sched_param sp{};
    sp.sched_priority = sched_get_priority_max(SCHED_RR);
    pthread_setschedparam(m_worker.native_handle(), SCHED_RR, &sp);
    // False reports only that there is no real link. The device and the worker exist all the same,
    // so Stop is still due.
    return m_device->Kind() != kLinkSimulation && m_device->Kind() != kLinkNotOpen;
}

void CGeoradarEmulator::Stop() {
    m_stop = true;
    m_answering = false;
    // The worker leaves the device within one read (at most 50 x 10 ms are waited).
    for (int i = 0; i < 50 && m_busy; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Joined before m_lock is taken: the worker takes that lock itself, and joining while holding
    // it could block both for good.
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_device) {
        m_device->m_bSuspended = true;
        m_device->Close();
        m_device.reset();
    }
}

void CGeoradarEmulator::SetAnswering(bool on) {
    if (!on)
        m_answering = false; // lets a worker waiting for a trace's time go first
    // Announced before locking: the mutex is not fair, and the worker could take it again at once.
    // Seeing the count, Run sleeps 1 ms with the lock free.
    ++m_waiting;
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    --m_waiting;
    if (!m_device)
        return;
    if (on) {
        m_device->m_bAnswerSent = false;
        m_device->Open();
        m_device->m_bSuspended = false;
        m_startTime = Now();
        m_answering = true;
    } else {
        m_answering = false;
        m_device->m_bSuspended = true;
        m_device->Close();
    }
}

void CGeoradarEmulator::ResetCounters() {
    m_channel = m_channelCount = m_requestCount = m_traceIndex = 0;
    for (auto &c : m_counts)
        c = 0;
}

void CGeoradarEmulator::SetGlobalObject(bool on) {
    m_globalObject = on;
    if (on) {
        m_antennaCode = 2;
        m_channelCount = 2;
        m_channel = 1;
    }
}

void CGeoradarEmulator::Run() {
    // The mean interval over the whole profile, in seconds: 101 traces spanning 50000000 units
    // give 0.05. With fewer than two traces the period stays 0 and Pace does not wait.
    if (m_source && m_traces > 1) {
        // Trace times count 100 ns.
        m_tracePeriod = double(m_source->Time(m_traces - 1) - m_source->Time(0)) / (m_traces - 1) / 1e7;
    }
    while (!m_stop) {
        if (!m_answering) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // A handler waiting for the device goes first.
        if (m_waiting > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The trace answer relies on this clearing: it may send more bytes than it fills, and
        // those must be zero.
        std::memset(m_request, 0, sizeof m_request);
        std::memset(m_answer, 0, sizeof m_answer);
        std::unique_lock<std::recursive_mutex> lk(m_lock);
        // Tested again under the lock, since a handler may have closed or dropped the device after
        // the first test.
        if (!m_device || !m_answering)
            continue;
        if (m_device->LineError()) {
            ReopenLine(lk);
            continue;
        }
        m_busy = true;
        const int saved = m_device->m_nReadTimeout;
        m_device->m_nReadTimeout = 300;
        int length = 0;
        const int command = m_device->ReadAnswer(1, 0, m_request, sizeof m_request, &length, nullptr);
        m_device->m_nReadTimeout = saved;
        if (command > 0) {
            ++m_requestCount;
            Answer(uint8_t(command), m_request, length);
        }
        m_busy = false;
    }
}

std::string CGeoradarEmulator::LineText() const {
    std::lock_guard<std::mutex> lk(m_textLock);
    return m_lineText;
}

std::string CGeoradarEmulator::ReopenText() const {
    std::lock_guard<std::mutex> lk(m_textLock);
    return m_reopenText;
}

void CGeoradarEmulator::ReopenLine(std::unique_lock<std::recursive_mutex> &lk) {
    // Only the first loss stores its text; repeated attempts keep it until a reopening succeeds.
    if (!m_lineLost) {
        std::lock_guard<std::mutex> t(m_textLock);
        m_lineText = m_device->LineErrorText();
        m_lineLost = true;
    }
    // The dialog's handlers may take the device meanwhile.
    lk.unlock();
    for (int waited = 0; waited < kReopenMs && !m_stop && m_answering; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lk.lock();
    if (m_stop || !m_answering || !m_device || !m_device->LineError())
        return;
    // Cleared so that an older error is not taken for the reason of this failure. The value is
    // copied right after the call, before other calls can change it; if it is still 0, EIO is
    // reported.
    errno = 0;
    const bool reopened = m_device->ReopenLine();
    const int why = errno;
    if (reopened) {
        m_device->m_bSuspended = false;
        m_reopenFailed = false;
        m_lineLost = false;
        ++m_reopened;
        std::lock_guard<std::mutex> t(m_textLock);
        m_lineText.clear();
    } else {
        std::lock_guard<std::mutex> t(m_textLock);
        m_reopenText = ErrnoText(why ? why : EIO);
        m_reopenFailed = true;
    }
}

// Channels 0 and 1 have the set antenna code. From channel 2 on the profile's marks decide,
// counted from 0: channel 3 takes mark 2 if there are at least 3 marks, else the set code.
int CGeoradarEmulator::CodeForChannel() const {
    const int ch = m_channel;
    if (ch < 2)
        return m_antennaCode;
    if (m_globalObject)
        return 7;
    if (m_source && m_source->Marks() >= ch)
        return int(m_source->MarkValue(ch - 1));
    return m_antennaCode;
}

// Each due time is counted from the start, not from the previous trace, so delays do not add up:
// trace 40 at 0.05 s is due 2 s after the start. False means answering was ended and nothing may
// be sent.
bool CGeoradarEmulator::Pace() {
    if (m_tracePeriod <= 0)
        return true;
    const double due = m_startTime + m_traceIndex * m_tracePeriod;
    while (Now() < due) {
        if (m_stop || !m_answering)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CGeoradarEmulator::AnswerTrace(bool command10, const uint8_t *q) {
    m_position = uint16_t(m_position + m_motionStep);
    // The high byte of command 9 is signed, so from 0x80 on the count is negative and the clamp
    // below makes it 0. Bytes 2 and 0 ask for 512 samples.
    const int asked = command10 ? q[7] * 256 + q[5] : int8_t(q[13]) * 256 + q[11];
    const int n = std::clamp(std::min(m_samples, asked), 0, (kBufferBytes - 16) / 2 - 8);
    Put16(m_answer, 0);
    Put16(m_answer + 2, m_position);
    std::vector<int16_t> samples(std::size_t(std::max(n, 0)), 0);
    if (m_source && n > 0)
        m_source->Trace(m_traceIndex, samples.data(), n);
    for (int i = 0; i < n; ++i)
        Put16(m_answer + 4 + 2 * i, uint16_t(samples[std::size_t(i)]));
    int bytes = 2 * n + 4;
    if (command10) {
        m_channel = q[8];
        // Times 257 puts the channel into both bytes of the word: channel 2 gives 0x0202. The
        // length below follows the profile's sample count, not n: 512 samples give 1038 bytes.
        Put16(m_answer + 4 + 2 * (n + 2), unsigned(m_channel * 257));
        bytes = std::min(2 * m_samples + 14, kBufferBytes);
    }
    if (!Pace())
        return;
    if (m_device->WriteRequest(1, 0xF0, m_answer, uint16_t(bytes)) > 0) {
        m_device->m_bAnswerSent = true;
        // The index moves only after a successful write, so a failed trace is served again. At the
        // wrap the clock restarts; otherwise the whole second round would be overdue and go out
        // without pauses.
        if (++m_traceIndex >= m_traces) {
            m_traceIndex = 0;
            m_startTime = Now();
        }
    }
}

// The counterpart of CRadarDev::ReadParameterBlock: byte k of the block goes into the 16-bit word
// at offset 2k, so Fzgpn, byte 1, stands at offset 2.
void CGeoradarEmulator::Identification(int c) {
    m_device->SelectAntennaParams(std::clamp(c, 0, kAntennaCodes - 1));
    const CAntennaRecord &a = m_device->m_Antenna;
    uint8_t *p = m_answer;
    std::memset(p, 0, 256);
    Put16(p + 0, unsigned(c));
    Put16(p + 2, unsigned(a.Fzgpn));
    Put16(p + 4, 16);
    Put16(p + 6, 154);
    Put32(p + 8, 2);
    Put16(p + 14, 7);
    Put16(p + 22, 9);
    Put32(p + 24, 3);
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    const FileTime now = FileTimeNow() + FileTime(local.tm_gmtoff) * 10000000; // local time
    for (int i = 0; i < 8; ++i) {
        Put16(p + 30 + 2 * i, uint8_t(uint64_t(now) >> (8 * i)));
        Put16(p + 46 + 2 * i, uint8_t(uint64_t(now) >> (8 * i)));
    }
    Put16(p + 62, 1);
    // The mark GetAntennaType27 looks for; without it the asking side does not take the block's
    // values.
    Put16(p + 64, 0xA5);
    Put16(p + 66, unsigned(a.DinDiap));
    Put16(p + 76, unsigned(a.InvPhase));
    Put16(p + 86, unsigned(a.MyRaz));
    Put16(p + 88, unsigned(a.AddTPZ0));
    Put16(p + 90, unsigned(a.AddPTZ1));
    Put16(p + 92, unsigned(a.MultiPoint));
    Put16(p + 94, unsigned(m_channelCount.load()));
    Put16(p + 96, unsigned(m_channel.load()));
    if (m_globalObject) {
        Put16(p + 98, 3);
        Put16(p + 100, 55);
    }
    Put16(p + 102, c == 14 ? 32 : unsigned(a.nHwDelay));
    const char16_t name[] = u"Velmor";
    for (int i = 0; i < 6; ++i)
        Put16(p + 224 + 2 * i, name[i]);
    Put32(p + 236, 7);
    Put16(p + 240, 1);
    Put16(p + 242, 2);
}

void CGeoradarEmulator::Answer(uint8_t command, const uint8_t *q, int length) {
    CRadarDev &d = *m_device;
    bool sent = false;
    switch (command) {
    case 2:
    case 4:
        ++m_counts[command == 2 ? kK2 : kK4];
        sent = d.WriteRequest(1, 0xF0, nullptr, 0) > 0;
        break;
    case 9:
    case 10:
        ++m_counts[command == 9 ? kK9 : kK10];
        AnswerTrace(command == 10, q);
        // AnswerTrace sets m_bAnswerSent itself, and only if the trace went out.
        return;
    case 11:
        ++m_counts[kK11];
        m_channel = q[0];
        if (!m_globalObject)
            m_channelCount = std::max<int>(m_channelCount, q[0]);
        sent = d.WriteRequest(3, 0xF0, nullptr, 0) > 0;
        break;
    case 26: {
        ++m_counts[kK26];
        // GetAntennaType reads the first byte as flags and the second as the antenna code.
        const uint8_t p[2] = {0, uint8_t(CodeForChannel())};
        sent = d.WriteRequest(1, 0xF0, p, 2) > 0;
        break;
    }
    case 27:
        ++m_counts[kK27];
        Identification(CodeForChannel());
        sent = d.WriteRequest(1, 0xF0, m_answer, 256) > 0;
        break;
    default:
        ++m_counts[kUnknown];
        sent = d.WriteRequest(1, 0x0F, nullptr, 0) > 0;
        break;
    }
    if (sent)
        d.m_bAnswerSent = true;
}

} // namespace dlv
