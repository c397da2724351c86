#include "CScanParDlg.h"

#include "AcqEngine.h"
#include "Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlv {

using namespace scanpar;

namespace {

const int kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

QSpinBox *Spin(QWidget *parent, int id, int lo, int hi, int step = 1) {
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::number(id));
    s->setRange(lo, hi);
    s->setSingleStep(step);
    s->setAccelerated(true);
    return s;
}

QButtonGroup *Radios(QWidget *parent, QBoxLayout *into, std::initializer_list<std::pair<int, const char *>> rows) {
    auto *g = new QButtonGroup(parent);
    int k = 0;
    for (const auto &[id, text] : rows) {
        auto *r = new QRadioButton(QString::fromUtf8(text), parent);
        r->setObjectName(QString::number(id));
        g->addButton(r, k++);
        into->addWidget(r);
    }
    return g;
}

QCheckBox *Check(QWidget *parent, int id, const char *text) {
    auto *c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(QString::number(id));
    return c;
}

void FillSpeeds(QComboBox *c, int rate) {
    for (int s : kSpeeds)
        c->addItem(QString::number(s), s);
    c->setCurrentIndex(c->findData(rate));
}

void FillPorts(QComboBox *c, QString &port) {
    for (int i = 1; i <= 255; ++i)
        c->addItem(QString("COM%1").arg(i));
    int at = c->findText(port);
    if (at < 0) {
        at = 0;
        port = "COM1";
    }
    c->setCurrentIndex(at);
}

} // namespace

CScanParDlg::CScanParDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8("Параметры сканирования"));
    m_strGpsPort = QString::fromStdString(GetProfileString("GPSConnection", "GPSPortName", "COM2"));
    m_nGpsSpeed = GetProfileInt("GPSConnection", "GPSPortSpeed", 9600);
    m_bGpsShow = GetProfileInt("GPSConnection", "GPS_Show", 0) != 0;
    m_bGpsUsb = GetProfileInt("GPSConnection", "EnableGPSUSB", 0) != 0;
    m_bGpsUnit = GetProfileInt("GPSConnection", "EnableGPSMU", 0) != 0;
    m_strBarCodePort = QString::fromStdString(GetProfileString("SectBarCode", "PortNameBarCode", "COM2"));
    m_nBarCodeSpeed = GetProfileInt("SectBarCode", "PortSpeedBarCode", 9600);
    m_bBarCodeRight = GetProfileInt("SectBarCode", "BarCodeRight", 0) != 0;
    m_bRevers = GetProfileInt("Scanner Init", "Revers_Wheel", 0) != 0;

    m_pSamples = Spin(this, 1015, 128, 512, 64);
    m_pTraces = Spin(this, 1017, 100, 640000);
    m_pSum = Spin(this, 1019, 1, 100000);
    m_pEps = Spin(this, 1021, 1, 900);
    m_pSweep = Spin(this, 1025, 1, 16);
    m_pStep = Spin(this, 1023, 1, 10000);
    m_pSeries = Spin(this, 1031, 0, 999);
    m_pGain = Spin(this, 1033, -9999, 9999);
    m_pAmpWindow = Spin(this, 1042, 1, 200);
    m_pBlocks = Spin(this, 1217, 1, 9);
    m_pShift2 = Spin(this, 1219, -1000, 1000);
    m_pMeanWindow = Spin(this, 1384, 2, 2000);
    m_pStack = new QComboBox(this);
    m_pStack->setObjectName("1387");
    for (int k = 0; k <= 6; ++k)
        m_pStack->addItem(QString::number(1 << k));
    m_pGainType = new QComboBox(this);
    m_pGainType->setObjectName("1326");
    m_pGainType->addItems({QString::fromUtf8("Линейный"), QString::fromUtf8("Экспонента")});

    auto *form = new QFormLayout;
    form->addRow(QString::fromUtf8("Отсчетов"), m_pSamples);
    form->addRow(QString::fromUtf8("Трасс"), m_pTraces);
    form->addRow(QString::fromUtf8("Накопление сигналов"), m_pSum);
    form->addRow(QString::fromUtf8("Ап. предел"), m_pStack);
    form->addRow(QString::fromUtf8("Эпсилон x 10"), m_pEps);
    form->addRow(QString::fromUtf8("Развертка, нс"), m_pSweep);
    form->addRow(QString::fromUtf8("Шаг, мм"), m_pStep);
    form->addRow(QString::fromUtf8("Серия"), m_pSeries);
    form->addRow(QString::fromUtf8("Усиление"), m_pGain);
    form->addRow(QString::fromUtf8("Профиль усиления"), m_pGainType);
    form->addRow(QString::fromUtf8("Окно"), m_pAmpWindow);

    auto *modeBox = new QGroupBox(this);
    auto *modeRow = new QVBoxLayout(modeBox);
    m_pMode = Radios(this, modeRow, {{1038, "По шагам"}, {1040, "Непрерывный"}, {1041, "По перемещению"}});
    auto *vibBox = new QGroupBox(this);
    auto *vibRow = new QHBoxLayout(vibBox);
    m_pVibrators = Radios(this, vibRow, {{1058, "100"}, {1059, "50"}, {1060, "25"}});
    auto *attBox = new QGroupBox(this);
    auto *attRow = new QHBoxLayout(attBox);
    m_pAttenuator = Radios(this, attRow, {{1034, "0 дБ"}, {1035, "-20 дБ"}});
    auto *waitBox = new QGroupBox(this);
    auto *waitRow = new QHBoxLayout(waitBox);
    m_pWait = Radios(this, waitRow, {{1245, "Меньше"}, {1246, "Больше"}});
    m_pSeparate = Check(this, 1213, "Каналы раздельно");
    m_pMulti = Check(this, 1214, "Многоканальный");
    m_pReverse = Check(this, 1215, "Реверс четных файлов");
    m_pMean = Check(this, 1383, "Вычитание");
    m_pCont = Check(this, 1263, "Непрерывное сохранение");
    connect(m_pMean, &QCheckBox::toggled, m_pMeanWindow, &QSpinBox::setEnabled);

    auto *gpsBox = new QGroupBox("GPS", this);
    auto *gpsRow = new QHBoxLayout(gpsBox);
    m_pGpsSource = Radios(this, gpsRow, {{1270, "USB"}, {1269, "БУ"}, {1261, "Нет"}});
    m_pGpsShowBox = Check(this, 1268, "Показывать");
    m_pGpsPort = new QComboBox(this);
    m_pGpsPort->setObjectName("1323");
    m_pGpsSpeed = new QComboBox(this);
    m_pGpsSpeed->setObjectName("1331");
    gpsRow->addWidget(m_pGpsShowBox);
    gpsRow->addWidget(m_pGpsPort);
    gpsRow->addWidget(m_pGpsSpeed);
    const auto gpsSource = [this] {
        const int s = m_pGpsSource->checkedId();
        m_pGpsShowBox->setEnabled(s == 0 || s == 1);
        if (s == 2)
            m_pGpsShowBox->setChecked(false);
        m_pGpsPort->setEnabled(s == 0);
        m_pGpsSpeed->setEnabled(s == 0);
    };
    connect(m_pGpsSource, &QButtonGroup::idClicked, this, gpsSource);
    auto *barBox = new QGroupBox(QString::fromUtf8("Штрих-код"), this);
    auto *barRow = new QHBoxLayout(barBox);
    m_pBarCodeBox = Check(this, 1265, "Включить");
    m_pBarRight = Check(this, 1267, "Правый");
    m_pBarPort = new QComboBox(this);
    m_pBarPort->setObjectName("1324");
    m_pBarSpeed = new QComboBox(this);
    m_pBarSpeed->setObjectName("1332");
    for (QWidget *w : std::initializer_list<QWidget *>{m_pBarCodeBox, m_pBarRight, m_pBarPort, m_pBarSpeed})
        barRow->addWidget(w);
    const auto barCode = [this](bool on) {
        m_pBarPort->setEnabled(on);
        m_pBarSpeed->setEnabled(on);
        m_pBarRight->setEnabled(on);
    };
    connect(m_pBarCodeBox, &QCheckBox::toggled, this, barCode);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScanParDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CScanParDlg::reject);
    auto *right = new QVBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{modeBox, vibBox, attBox, waitBox, m_pSeparate, m_pMulti,
                                                        m_pReverse, m_pMean, m_pMeanWindow, m_pCont, m_pBlocks,
                                                        m_pShift2})
        right->addWidget(w);
    auto *top = new QHBoxLayout;
    top->addLayout(form);
    top->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(gpsBox);
    layout->addWidget(barBox);
    layout->addWidget(buttons);
    connect(m_pSamples, &QSpinBox::valueChanged, this, [this] { SetupSweep(m_nPdt); });
    connect(m_pSweep, &QSpinBox::valueChanged, this, [this] {
        const int b = (m_pSamples->value() - 1) / 256 + 1;
        m_nPdt = std::max(1, m_pSweep->value() / std::max(1, b * m_nRangeCode));
    });
}

int CScanParDlg::GetRangeLimit(int samples) const {
    const int b = (samples - 1) / 256 + 1;
    if (!m_bCommand35 && m_nMaxSamples <= 512 && m_nMaxCoarse < 2)
        return std::max(16 / b, 1);
    const int power = m_nMaxFine < 2 ? 1 : 1 << (m_nMaxFine - 1);
    if (power < b && m_nMaxCoarse > 1)
        return std::max(m_nMaxCoarse / (b / power), 1);
    return m_nMaxCoarse ? m_nMaxCoarse : std::max(m_nMaxSamples / 256 / b, 1);
}

void CScanParDlg::SetupSweep(int m) {
    // The spin counts in ns: multiples of the blocks times the range code.
    const int b = (m_pSamples->value() - 1) / 256 + 1;
    const int dmax = GetRangeLimit(m_pSamples->value());
    const int f = std::max(m_nRangeCode, 1);
    if (dmax < m)
        m_nPdt = m = dmax;
    const QSignalBlocker block(m_pSweep);
    m_pSweep->setRange(b * f, dmax * f * b);
    m_pSweep->setSingleStep(b * f);
    m_pSweep->setValue(b * f * m);
}

void CScanParDlg::FillFrom(const CAcqEngine &e) {
    const int c = e.m_nChannel % 10;
    const bool single = !e.m_bMultiChannel || e.m_bShowAllBlocks;
    m_nEps10 = e.m_nEpsilon10;
    m_nStep = e.m_nTraceStep;
    m_nScanMode = e.m_ScanPar[kScanMode];
    m_nAttenuator = e.m_ScanPar[k20dB];
    m_nAmpWindow = e.m_nAmpWindow;
    m_nSamples = e.m_ScanPar[kNSample];
    m_nSum = e.m_ScanPar[kNSum];
    m_nTraces = e.m_ScanPar[kNRel];
    m_nGain = e.m_ScanPar[kKraz];
    m_nPdt = single ? e.m_ScanPar[kPdt] : e.m_ScanPar[kPdt + c];
    m_nRangeCode = single ? e.m_ScanPar[kRange] : e.m_ScanPar[kRange + std::max(c - 1, 0)];
    m_nWheelPulses = e.m_nWheelPulses;
    m_nWheelDiameter = e.m_nWheelDiameter;
    m_bMultiChannel = e.m_bMultiChannel;
    m_nBlocks = e.m_nBlocks;
    m_nWaitLimit = e.m_nHeaderWaitLimit == 50 ? 0 : e.m_nHeaderWaitLimit == 100 ? 1 : m_nWaitLimit;
    m_nStack = e.m_nStack;
    m_nSeries = e.m_ScanPar[kSerial];
    m_bSubtractMean = e.m_bSubtractMean;
    m_nMeanWindow = e.m_nMeanWindow;
    m_bContStore = e.m_bContStor;
    m_nMaxSamples = e.m_nMaxSamples;
    m_bCommand35 = e.m_bCommand35;
    m_nMaxCoarse = e.m_nMaxCoarse;
    m_nMaxFine = e.m_nMaxFine;
    m_nMultiPoint = e.m_nMultiPoint;
}

int CScanParDlg::exec() {
    ToControls();
    return QDialog::exec();
}

void CScanParDlg::ToControls() {
    m_nMaxSamples = std::clamp(m_nMaxSamples, 512, 16383);
    m_nMaxTraces = std::min(m_nMaxTraces, 640000);
    m_nTraceBudget = (long long)CF4Profile::CalcStride(m_nSamples) * m_nMaxTraces;
    m_pSamples->setRange(128, m_nMaxSamples);
    m_pSamples->setValue(m_nSamples);
    m_pTraces->setRange(100, m_nMaxTraces);
    m_pTraces->setValue(m_nTraces);
    m_pSum->setValue(m_nSum);
    int k = 0;
    while (k < 6 && (1 << k) < m_nStack)
        ++k;
    m_pStack->setCurrentIndex(k);
    // The step is at least one wheel pulse, rounded up.
    const int pulses = std::max(std::abs(m_nWheelPulses), 1);
    m_nWheelPulses = pulses;
    const int lower = std::max(1, int(m_nWheelDiameter * M_PI / pulses + 0.9));
    m_pStep->setRange(lower, 10000);
    m_pStep->setValue(std::max(m_nStep, lower));
    m_pEps->setValue(m_nEps10);
    m_pSeries->setValue(m_nSeries);
    m_pGain->setValue(m_nGain);
    m_pAmpWindow->setValue(m_nAmpWindow);
    m_pBlocks->setRange(1, m_nMaxBlocks >= 1 && m_nMaxBlocks <= 9 ? m_nMaxBlocks : 9);
    m_pBlocks->setValue(m_nBlocks);
    m_pShift2->setValue(m_nShift2);
    m_pMeanWindow->setValue(m_nMeanWindow);
    m_pMean->setChecked(m_bSubtractMean);
    m_pMeanWindow->setEnabled(m_bSubtractMean);
    SetupSweep(m_nPdt);
    if (m_nScanMode >= 0 && m_nScanMode <= 2)
        m_pMode->button(m_nScanMode)->setChecked(true);
    if (m_nVibrators >= 0 && m_nVibrators <= 2)
        m_pVibrators->button(m_nVibrators)->setChecked(true);
    m_pAttenuator->button(m_nAttenuator ? 1 : 0)->setChecked(true);
    if (m_nWaitLimit == 0 || m_nWaitLimit == 1)
        m_pWait->button(m_nWaitLimit)->setChecked(true);
    m_pSeparate->setChecked(m_bSeparateChannels);
    m_pMulti->setChecked(m_bMultiChannel);
    m_pReverse->setChecked(m_bReverseEven);
    m_pCont->setChecked(m_bContStore);
    m_pGainType->setCurrentIndex(m_nGainType);
    FillSpeeds(m_pGpsSpeed, m_nGpsSpeed);
    FillSpeeds(m_pBarSpeed, m_nBarCodeSpeed);
    FillPorts(m_pBarPort, m_strBarCodePort);
    FillPorts(m_pGpsPort, m_strGpsPort);
    m_pBarCodeBox->setChecked(m_bBarCode);
    m_pBarRight->setChecked(m_bBarCodeRight);
    m_pBarPort->setEnabled(m_bBarCode);
    m_pBarSpeed->setEnabled(m_bBarCode);
    m_pBarRight->setEnabled(m_bBarCode);
    m_pGpsSource->button(m_bGpsUsb ? 0 : m_bGpsUnit ? 1 : 2)->setChecked(true);
    m_pGpsShowBox->setChecked(m_bGpsShow && (m_bGpsUsb || m_bGpsUnit));
    m_pGpsShowBox->setEnabled(m_bGpsUsb || m_bGpsUnit);
    m_pGpsPort->setEnabled(m_bGpsUsb);
    m_pGpsSpeed->setEnabled(m_bGpsUsb);
    m_nVideoInterface = GetProfileInt("Scanner Init", "Videointerface", 2) == 3 ? 3 : 2;
}

void CScanParDlg::FromControls() {
    m_nSamples = m_pSamples->value();
    m_nTraces = m_pTraces->value();
    m_nSum = m_pSum->value();
    m_nStack = 1 << m_pStack->currentIndex();
    m_nEps10 = m_pEps->value();
    m_nStep = m_pStep->value();
    m_nSeries = m_pSeries->value();
    m_nGain = m_pGain->value();
    m_nAmpWindow = m_pAmpWindow->value();
    m_nBlocks = m_pBlocks->value();
    m_nShift2 = m_pShift2->value();
    m_nMeanWindow = m_pMeanWindow->value();
    m_bSubtractMean = m_pMean->isChecked();
    const int b = (m_nSamples - 1) / 256 + 1;
    m_nPdt = std::max(1, m_pSweep->value() / std::max(1, b * std::max(m_nRangeCode, 1)));
    m_nScanMode = std::max(m_pMode->checkedId(), 0);
    m_nVibrators = std::max(m_pVibrators->checkedId(), 0);
    m_nAttenuator = std::max(m_pAttenuator->checkedId(), 0);
    m_nWaitLimit = m_pWait->checkedId();
    m_bSeparateChannels = m_pSeparate->isChecked();
    m_bMultiChannel = m_pMulti->isChecked();
    m_bReverseEven = m_pReverse->isChecked();
    m_bContStore = m_pCont->isChecked();
    m_nGainType = m_pGainType->currentIndex();
    const int source = m_pGpsSource->checkedId();
    m_bGpsUsb = source == 0;
    m_bGpsUnit = source == 1;
    m_bGpsShow = m_pGpsShowBox->isChecked();
    m_strGpsPort = m_pGpsPort->currentText();
    m_nGpsSpeed = m_pGpsSpeed->currentData().toInt();
    m_bBarCode = m_pBarCodeBox->isChecked();
    m_bBarCodeRight = m_pBarRight->isChecked();
    m_strBarCodePort = m_pBarPort->currentText();
    m_nBarCodeSpeed = m_pBarSpeed->currentData().toInt();
}

void CScanParDlg::accept() {
    FromControls();
    if (m_bGpsUsb) {
        WriteProfileString("GPSConnection", "GPSPortName", m_strGpsPort.toStdString());
        WriteProfileInt("GPSConnection", "GPSPortSpeed", m_nGpsSpeed);
    }
    WriteProfileInt("GPSConnection", "GPS_Show", m_bGpsShow);
    WriteProfileInt("GPSConnection", "EnableGPSUSB", m_bGpsUsb);
    WriteProfileInt("GPSConnection", "EnableGPSMU", m_bGpsUnit);
    if (m_bBarCode) {
        WriteProfileString("SectBarCode", "PortNameBarCode", m_strBarCodePort.toStdString());
        WriteProfileInt("SectBarCode", "PortSpeedBarCode", m_nBarCodeSpeed);
        WriteProfileInt("SectBarCode", "BarCodeRight", m_bBarCodeRight);
    }
    WriteProfileInt("Scanner Init", "Revers_Wheel", m_bRevers);
    WriteProfileInt("Scanner Init", "Videointerface", m_nVideoInterface);
    QDialog::accept();
}

void CScanParDlg::ApplyTo(CAcqEngine &e) const {
    const int oldSamples = e.m_ScanPar[kNSample], oldTraces = e.m_ScanPar[kNRel];
    e.m_ScanPar[kScanMode] = m_nScanMode;
    e.m_ScanPar[k20dB] = m_nAttenuator;
    e.m_nHeaderWaitLimit = m_nWaitLimit == 0 ? 50 : 100;
    e.m_nAmpWindow = m_nAmpWindow;
    e.m_nEpsilon10 = m_nEps10;
    e.m_nTraceStep = m_nStep;
    e.m_ScanPar[kSerial] = m_nSeries;
    e.m_bSubtractMean = m_bSubtractMean;
    e.m_nMeanWindow = m_nMeanWindow;
    if (!e.Recording())
        e.m_bContStor = m_bContStore;
    int samples = oldSamples;
    if (m_nSamples != oldSamples) {
        samples = std::clamp(m_nSamples, kMinNSample, kMaxNSample);
        const int m = e.m_nMaxSamples;
        if (m < samples)
            samples = m < 2 ? std::min(samples, 512) : m;
    }
    e.m_ScanPar[kNSample] = samples;
    const int stride = CF4Profile::CalcStride(samples);
    e.m_ScanPar[kNRel] = std::clamp(m_nTraces, kMinNRel, int(std::min<int64_t>(kMaxNRel, kTraceBudget / stride)));
    e.m_nStack = m_nStack;
    e.m_ScanPar[kNSum] = e.SplitStacking(m_nSum);
    int pdt = std::max(m_nPdt, 1);
    if (!e.m_bCommand35 && e.m_nMultiPoint > 1)
        pdt = pdt == 3 ? 4 : pdt > 4 ? 8 : pdt;
    for (int i = 0; i < 10; ++i)
        e.m_ScanPar[kPdt + i] = pdt;
    e.m_ScanPar[kKraz] = m_nGain;
    if (samples != oldSamples || e.m_ScanPar[kNRel] != oldTraces) {
        // A recording goes on in the new size from its next trace.
        e.ResetLiveProfileLocked();
    } else {
        F4ProfileHeader &h = e.m_Profile.m_header;
        h.fEpsilon = float(m_nEps10 * 0.1);
        h.nStepX = m_nStep;
        h.nScanMode = m_nScanMode;
        h.nSeriesNumber = m_nSeries;
        h.fGain = float(m_nGain);
        h.nTimeRange = e.SweepRange();
        e.m_Profile.CalcDepthScale();
    }
    e.m_Profile.SetGain(m_nGainType, float(m_nGain));
}

} // namespace dlv
