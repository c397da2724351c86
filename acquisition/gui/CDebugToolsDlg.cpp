/*
 * Switches device modes, probes one sample and averages amplitude statistics while traces arrive.
 * OnInitDialog must follow construction: it sizes the buffers and sets m_bInit, without which
 * AddTrace and AddPeak gather nothing. Clicks on the mode boxes change bits in m_nModes, and
 * SendModes hands the whole word to the engine; some other boxes write engine flags directly. A
 * trace enters through AddTrace, which prepares its deviation or a copy of its samples, then
 * AddPeak updates the extremes and running averages and shows them. Without an owner the engine
 * steps are skipped.
 */
#include "CDebugToolsDlg.h"

#include "AccelSpinBox.h"
#include "CScanDlg.h"
#include "StrFormat.h"
#include "QtStringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dlv {

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock never runs backwards, so the one-second spacing in ShowStats survives a
    // change of the system time.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QCheckBox *Check(QWidget *parent, int id, const QString &text) {
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QString::number(id));
    return c;
}

QLineEdit *Edit(QWidget *parent, int id) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    return e;
}

} // namespace

CDebugToolsDlg::CDebugToolsDlg(CScanDlg *owner) : QDialog(owner), m_pOwner(owner) {
    setObjectName("137");
    setWindowTitle(QString::fromStdString(LoadString(66010)));
    // The panel frees itself on close, so it has to live on the heap, and a plain pointer kept to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Tool);
    m_p6 = Check(this, 1207, "6");
    m_p9 = Check(this, 1208, "9");
    m_p10 = Check(this, 1209, "10");
    m_p36 = Check(this, 1211, "36");
    m_pSelect11 = Check(this, 1210, LoadQString(72130));
    m_pShift0 = Check(this, 1206, LoadQString(72131));
    m_pNoise = Check(this, 1084, LoadQString(72132));
    m_pDynRange = Check(this, 1082, LoadQString(72133));
    m_p20dB = Check(this, 1085, LoadQString(72134));
    m_pFilter = Check(this, 1083, LoadQString(72135));
    m_pSlow = Check(this, 1087, LoadQString(72136));
    m_pAntiZebra = Check(this, 1621, LoadQString(72137));
    m_pSigma = Check(this, 1212, LoadQString(72138));
    m_pScatter = Check(this, 1213, "CKO");
    m_pStages = Edit(this, 1196);
    m_pErrors = Edit(this, 1197);
    m_pStats = Edit(this, 1081);
    m_pProbe = Edit(this, 1086);
    m_pResets = Edit(this, 1397);
    m_pProbeText = Edit(this, 1405);
    m_pProbeSpin = new CAccelSpinBox(this);
    m_pProbeSpin->setObjectName("1182");
    m_pProbeSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_pClear = new QPushButton("Clr", this);
    m_pClear->setObjectName("1080");

    // row++ stands with the last widget of each grid line; a widget added to a line has to go
    // before it.
    auto *g = new QGridLayout(this);
    int row = 0;
    g->addWidget(m_p6, row, 0);
    g->addWidget(m_p9, row, 1);
    g->addWidget(m_p10, row, 2);
    g->addWidget(m_p36, row++, 3);
    g->addWidget(m_pSelect11, row, 0);
    g->addWidget(m_pShift0, row, 1);
    g->addWidget(m_pSlow, row, 2);
    g->addWidget(m_pAntiZebra, row++, 3);
    g->addWidget(m_pNoise, row, 0);
    g->addWidget(m_pDynRange, row, 1);
    g->addWidget(m_p20dB, row, 2);
    g->addWidget(m_pFilter, row++, 3);
    g->addWidget(new QLabel(LoadQString(72139), this), row, 0);
    g->addWidget(m_pStages, row, 1);
    g->addWidget(m_pErrors, row, 2);
    g->addWidget(m_pClear, row++, 3);
    g->addWidget(new QLabel(LoadQString(72140), this), row, 0);
    g->addWidget(m_pResets, row++, 1);
    g->addWidget(new QLabel("R1:R2", this), row, 0);
    g->addWidget(m_pProbeSpin, row, 1);
    g->addWidget(m_pProbeText, row, 2);
    g->addWidget(m_pProbe, row++, 3);
    g->addWidget(m_pSigma, row, 0);
    g->addWidget(m_pScatter, row, 1);
    g->addWidget(m_pStats, row++, 2, 1, 2);

    // setChecked does not emit clicked, so the code below can tick and untick boxes without
    // running these handlers and sending further requests.
    for (QCheckBox *b : {m_pNoise, m_pDynRange, m_p20dB, m_pFilter})
        connect(b, &QCheckBox::clicked, this, [this, b] { OnDeviceSwitch(b); });
    for (QCheckBox *b : {m_p6, m_p9, m_p10, m_p36})
        connect(b, &QCheckBox::clicked, this, [this, b] { OnFetchMode(b); });
    connect(m_pSelect11, &QCheckBox::clicked, this, [this](bool on) { m_bSelect11 = on; });
    // This box and the next two write atomic engine flags directly, so they need neither m_csData
    // nor a request through SendModes.
    connect(m_pShift0, &QCheckBox::clicked, this, [this](bool on) {
        m_bZeroShift = on;
        if (m_pOwner)
            m_pOwner->Engine().m_bRemoveDc = on;
    });
    connect(m_pAntiZebra, &QCheckBox::clicked, this, [this](bool on) {
        m_bAntiZebra = on;
        if (m_pOwner)
            m_pOwner->Engine().m_bUnflip = on;
    });
    connect(m_pSlow, &QCheckBox::clicked, this, [this](bool on) {
        if (m_pOwner)
            m_pOwner->Engine().m_bSlowSteps = on;
    });
    connect(m_pSigma, &QCheckBox::clicked, this, &CDebugToolsDlg::OnSigma);
    connect(m_pScatter, &QCheckBox::clicked, this, &CDebugToolsDlg::OnScatter);
    // OnClear also runs inside OnInitDialog and OnDeviceSwitch, which activate the owner at their
    // own end; the button has to add that step itself.
    connect(m_pClear, &QPushButton::clicked, this, [this] {
        OnClear();
        ActivateOwner();
    });
    connect(m_pProbeSpin, &QSpinBox::valueChanged, this, &CDebugToolsDlg::OnProbe);
}

CDebugToolsDlg::~CDebugToolsDlg() = default;

void CDebugToolsDlg::ShowCounts(int r1, int r2) { m_pProbe->setText(QString::fromStdString(StrFormat("%d: %d", r1, r2))); }

// Takes m_csData itself. The mutex is not recursive, so a caller must not hold it already.
bool CDebugToolsDlg::MultiChannel() const {
    if (!m_pOwner)
        return false;
    std::lock_guard<std::mutex> lk(m_pOwner->Engine().m_csData);
    return m_pOwner->Engine().m_bMultiChannel;
}

void CDebugToolsDlg::ActivateOwner() {
    if (m_pOwner)
        m_pOwner->activateWindow();
}

void CDebugToolsDlg::OnInitDialog() {
    // Has to be true before OnClear, whose AddPeak(0) would otherwise return at once.
    m_bInit = true;
    m_pWork.assign(kBufferSize, 0.f);
    m_pTraceSum.assign(kBufferSize, 0.f);
    m_pDevSum.assign(kBufferSize, 0.f);
    OnClear();
    if (m_pOwner) {
        CAcqEngine &e = m_pOwner->Engine();
        m_nModes = e.DeviceModes();
        bool att;
        {
            std::lock_guard<std::mutex> lk(e.m_csData);
            att = e.m_ScanPar[scanpar::k20dB] != 0;
        }
        const bool dyn = m_nModes & CAcqEngine::kModeDynamicRange;
        m_pDynRange->setChecked(dyn);
        // While dynamic range is on, this box shows unticked and disabled, whatever the stored
        // parameter says.
        m_p20dB->setChecked(!dyn && att);
        m_p20dB->setEnabled(!dyn);
        m_pNoise->setChecked(m_nModes & CAcqEngine::kModeNoise);
        m_pFilter->setChecked(m_nModes & CAcqEngine::kModeFilter);
        m_pSlow->setChecked(e.m_bSlowSteps.load());
        // Passing m_nModes back in changes none of its bits; the call is there to tick the fetch
        // boxes and send the first request, so opening the panel already reprograms the radar.
        RefreshModes(m_nModes);
    }
    m_pSelect11->setChecked(m_bSelect11);
    if (m_pOwner) {
        m_bZeroShift = m_pOwner->Engine().m_bRemoveDc.load();
        m_bAntiZebra = m_pOwner->Engine().m_bUnflip.load();
    }
    m_pShift0->setChecked(m_bZeroShift);
    m_pAntiZebra->setChecked(m_bAntiZebra);
    {
        // Both setters can emit valueChanged. Unblocked, that would run OnProbe, which turns the
        // probe on and sends a request before anyone has touched the arrows.
        const QSignalBlocker block(m_pProbeSpin);
        m_pProbeSpin->setRange(0, kBufferSize);
        m_pProbeSpin->setValue(m_nProbeSample);
    }
    // Held down: one sample a step, ten after three seconds.
    m_pProbeSpin->SetAccel({{0, 1}, {3, 10}});
    m_pProbeText->setText(QString::number(m_nProbeSample));
    ActivateOwner();
}

// The reprogram bit goes into the request word but not into m_nModes, so it does not stick to
// later requests. The word is recorded even without an owner.
void CDebugToolsDlg::SendModes(bool reprogram) {
    m_nLastRequest = m_nModes | (reprogram ? CAcqEngine::kModeReprogram : 0);
    if (m_pOwner)
        m_pOwner->Engine().RequestDeviceModes(m_nLastRequest);
}

// Takes just the three fetch bits from modes; the noise, filter and dynamic range bits keep the
// panel's own state.
void CDebugToolsDlg::RefreshModes(int modes) {
    m_nModes = (m_nModes & ~(CAcqEngine::kModeBlock | CAcqEngine::kModeCommand9 | CAcqEngine::kModeCommand6)) |
               (modes & (CAcqEngine::kModeBlock | CAcqEngine::kModeCommand9 | CAcqEngine::kModeCommand6));
    m_p6->setChecked(modes & CAcqEngine::kModeCommand6);
    m_p9->setChecked(modes & CAcqEngine::kModeCommand9);
    m_p10->setChecked(modes & CAcqEngine::kModeBlock);
    SendModes(true);
}

void CDebugToolsDlg::OnDeviceSwitch(QCheckBox *box) {
    const auto set = [this](int bit, bool on) { m_nModes = on ? m_nModes | bit : m_nModes & ~bit; };
    const bool on = box->isChecked();
    if (box == m_pNoise) {
        set(CAcqEngine::kModeNoise, on);
    } else if (box == m_pDynRange) {
        set(CAcqEngine::kModeDynamicRange, on);
        m_p20dB->setEnabled(!on);
    } else if (box == m_pFilter) {
        set(CAcqEngine::kModeFilter, on);
        // Ticking the filter clears kModeFilter2; unticking does not bring it back.
        if (on)
            set(CAcqEngine::kModeFilter2, false);
    } else if (box == m_p20dB && m_pOwner) {
        // This switch is a scan parameter, not a mode bit, so it is written under the engine's
        // lock, which is released at the end of the branch, before SendModes.
        CAcqEngine &e = m_pOwner->Engine();
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.m_ScanPar[scanpar::k20dB] = on;
    }
    // Averages and extremes from before the switch would mix with the new signal, so they start
    // afresh; the noise switch keeps them.
    if (box != m_pNoise)
        OnClear();
    SendModes(true);
    ActivateOwner();
}

void CDebugToolsDlg::OnFetchMode(QCheckBox *box) {
    using E = CAcqEngine;
    if (box == m_p10 && !MultiChannel())
        box->setChecked(false); // blocks only from a multi-channel radar
    // A refused tick of "10" goes on as an untick: kModeBlock is cleared and a request is still
    // sent.
    const bool on = box->isChecked();
    // Each box's fetch command and the boxes it unticks; "36" is the fetch
    // of command 9 without programming the radar anew, the "9" box left as it is.
    const int bit = box == m_p6 ? E::kModeCommand6 : box == m_p10 ? E::kModeBlock : E::kModeCommand9;
    if (on) {
        // Clearing all three fetch bits first leaves exactly one set: with kModeCommand6 in force,
        // ticking "9" drops it and sets kModeCommand9. An untick clears its own bit and may leave
        // none.
        m_nModes = (m_nModes & ~(E::kModeBlock | E::kModeCommand9 | E::kModeCommand6)) | bit;
        for (QCheckBox *other : {m_p6, m_p9, m_p10})
            if (other != box && !(box == m_p36 && other == m_p9))
                other->setChecked(false);
    } else {
        m_nModes &= ~bit;
    }
    if (box == m_p10) {
        // Follows the "10" box, so a choice made by hand in m_pSelect11 is overwritten here; with
        // FastEthernet() true it ends up off.
        m_bSelect11 = on && !(m_pOwner && m_pOwner->FastEthernet());
        m_pSelect11->setChecked(m_bSelect11);
        if (on && m_pOwner) {
            // Block reads side by side start again at the first block.
            CAcqEngine &e = m_pOwner->Engine();
            // MultiChannel has already released this mutex, so it can be taken again; the flags
            // are read and the channel set under one lock.
            std::lock_guard<std::mutex> lk(e.m_csData);
            if (e.m_bMultiChannel && e.m_bShowAllBlocks)
                e.m_nChannel = 11;
        }
    }
    SendModes(box != m_p36);
}

void CDebugToolsDlg::OnProbe(int value) {
    m_bProbeOn = true;
    const bool multi = MultiChannel();
    const int top = multi ? 9 * kBufferSize : kBufferSize;
    if (m_pProbeSpin->maximum() != top) {
        // A new range stops the spin's repeats: set only when it changes, so a held arrow goes on.
        const QSignalBlocker block(m_pProbeSpin);
        m_pProbeSpin->setRange(0, top);
    }
    // A value from the old range can arrive after the limit has dropped: 20000 becomes 16384 once
    // the radar is no longer multi-channel.
    m_nProbeSample = std::clamp(value, 0, top);
    // One more than the last trace's length. With m_nSamples at 511 it is 512, and value 1100
    // shows as "2k 76", since 2 x 512 + 76 = 1100.
    const int per = m_nSamples + 1;
    if (multi && per > 0)
        m_pProbeText->setText(QString::fromStdString(StrFormat("%dk %d", m_nProbeSample / per, m_nProbeSample % per)));
    else
        m_pProbeText->setText(QString::fromStdString(StrFormat(LoadString(51481).c_str(), m_nProbeSample)));
    SendModes(true);
}

void CDebugToolsDlg::ShowPeaks() {
    m_pStats->setText(QString::fromStdString(StrFormat("%d : %d", m_nPeakMin, m_nPeakMax)));
}

// A new extreme shows at once, other updates at most once a second. repaint draws immediately
// instead of waiting for the event loop.
void CDebugToolsDlg::ShowStats(bool changed, double third) {
    const int64_t now = NowMs();
    if (now - m_dwLastShown < 1000 && !changed)
        return;
    m_pStats->setText(QString::fromStdString(StrFormat("%d : %d %7.1f", m_nPeakMin, m_nPeakMax, third)));
    m_dwLastShown = now;
    m_pStats->repaint();
}

void CDebugToolsDlg::AddTrace(const float *trace, int n) {
    // Keeps the copy into m_pWork and the loops of AddPeak inside buffers of kBufferSize; samples
    // beyond that are ignored.
    n = std::clamp(n, 0, kBufferSize);
    m_nSamples = n;
    if (!m_bInit || n < 1)
        return;
    double mean = 0, peak = 0;
    for (int i = 0; i < n; ++i) {
        mean += trace[i];
        peak = std::max(peak, double(std::fabs(trace[i])));
    }
    mean /= n;
    // The deviation is taken about the trace's own mean: samples 1 and 3 give mean 2 and deviation
    // 1, while the peak handed on is 3.
    if (m_bSigmaMode) {
        double var = 0;
        for (int i = 0; i < n; ++i)
            var += (trace[i] - mean) * (trace[i] - mean);
        m_dSigmaValue = std::sqrt(var / n);
    } else if (m_bScatterMode) {
        std::copy(trace, trace + n, m_pWork.begin());
    }
    // A probe at or past the end of the trace leaves the field's text as it was.
    if (m_bProbeOn && m_nProbeSample < n)
        m_pProbe->setText(QString::number(double(trace[m_nProbeSample])));
    AddPeak(int(peak));
}

void CDebugToolsDlg::AddPeak(int value) {
    if (!m_bInit)
        return;
    bool changed = false;
    // A maximum of 0 means fresh statistics, so the minimum follows the value until a positive one
    // comes. After a clear, 0 and then 120 give 120 : 120; a later 80 gives 80 : 120.
    if (m_nPeakMax == 0)
        m_nPeakMin = value;
    if (value < m_nPeakMin) {
        m_nPeakMin = value;
        changed = true;
    }
    if (value > m_nPeakMax) {
        m_nPeakMax = value;
        changed = true;
    }
    if (m_bSigmaMode) {
        m_dSigmaSum += m_dSigmaValue;
        // Sum and count shrink to a quarter together, which keeps the mean but lets newer traces
        // weigh more: 1000 over 200 becomes 250 over 50, still 5.
        if (++m_nStatCount >= 200) {
            m_dSigmaSum *= 0.25;
            m_nStatCount = 50;
        }
        ShowStats(changed, m_dSigmaSum / std::max(m_nStatCount, 1));
    } else if (m_bScatterMode && m_pOwner) {
        // The scatter is over the window's samples per trace: only while it is there.
        const int n = std::max(m_nSamples, 1);
        // For one sample reading 1 and then 3, the first trace deviates by 0; at the second the
        // sum is 4, the deviation 3 - 4/2 = 1, and the scatter sqrt(1/2), about 0.7.
        const float c = float(++m_nStatCount);
        double total = 0;
        for (int i = 0; i < n; ++i) {
            m_pTraceSum[size_t(i)] += m_pWork[size_t(i)];
            float w = (c * m_pWork[size_t(i)] - m_pTraceSum[size_t(i)]) / c; // from the running mean
            // m_pWork holds squares from here on, so AddTrace must refill it with samples before
            // the next pass.
            m_pWork[size_t(i)] = w * w;
            m_pDevSum[size_t(i)] += m_pWork[size_t(i)];
            total += m_pDevSum[size_t(i)] / c;
        }
        m_fScatter = float(std::sqrt(total / n));
        if (m_nStatCount >= 200) {
            for (int i = 0; i < n; ++i) {
                m_pTraceSum[size_t(i)] *= 0.25f;
                m_pDevSum[size_t(i)] *= 0.25f;
            }
            m_nStatCount = 50;
        }
        ShowStats(changed, m_fScatter);
    } else if (changed) {
        ShowPeaks();
        m_pStats->repaint();
    }
}

void CDebugToolsDlg::CountError(uint32_t status) {
    ++m_nErrorCount;
    // Shows bits 4 to 7 of the status: 0x1A7 gives 10.
    m_pStages->setText(QString::number(int(status >> 4 & 15)));
    m_pErrors->setText(QString::number(m_nErrorCount));
}

void CDebugToolsDlg::OnClear() {
    m_nPeakMin = m_nPeakMax = 0;
    // In sigma or scatter mode this call still adds to the count and sums, so they are zeroed
    // after it, not before.
    AddPeak(0);
    for (QLineEdit *e : {m_pStages, m_pErrors, m_pProbe})
        e->setText(" ");
    m_nResetCount = 0;
    m_pResets->setText("0");
    m_nErrorCount = 0;
    m_nStatCount = 0;
    m_dSigmaValue = m_dSigmaSum = 0;
    m_fScatter = 0;
    std::fill(m_pWork.begin(), m_pWork.end(), 0.f);
    std::fill(m_pTraceSum.begin(), m_pTraceSum.end(), 0.f);
    std::fill(m_pDevSum.begin(), m_pDevSum.end(), 0.f);
}

// Sigma and scatter share m_nStatCount and exclude each other. Unticking the other box does not
// run its handler, so its flag is cleared here by hand.
void CDebugToolsDlg::OnSigma() {
    m_bSigmaMode = m_pSigma->isChecked();
    if (m_bSigmaMode) {
        m_nStatCount = 0;
        m_dSigmaValue = m_dSigmaSum = 0;
        m_bScatterMode = false;
        m_pScatter->setChecked(false);
    } else {
        ShowPeaks();
    }
}

void CDebugToolsDlg::OnScatter() {
    m_bScatterMode = m_pScatter->isChecked();
    if (m_bScatterMode) {
        m_nStatCount = 0;
        // Leftover sums would be divided by the restarted count and distort the first averages.
        std::fill(m_pWork.begin(), m_pWork.end(), 0.f);
        std::fill(m_pTraceSum.begin(), m_pTraceSum.end(), 0.f);
        std::fill(m_pDevSum.begin(), m_pDevSum.end(), 0.f);
        m_fScatter = 0;
        m_bSigmaMode = false;
        m_pSigma->setChecked(false);
    } else {
        ShowPeaks();
    }
}

} // namespace dlv
