/*
 * Shows live camera frames beside an acquisition, shares the newest one through the camera feed
 * and saves pictures. With most back ends the dialog's own timer reads a frame, paints it and
 * swaps it into the feed, from which snapshots and photo marks are grabbed. With the kVideoVfw
 * interface a child capture window polls the back end on its own timer instead and passes each
 * frame to a callback. The constructor just builds the controls; Create must follow, as it makes
 * the back end, fills the device list and connects. The frame-size dialog and the camera test use
 * the same back-end interface.
 */
#include "CVideoScreen.h"

#include "AccelSpinBox.h"
#include "DocumentsFolder.h"

#include "ImageCodec.h"
#include "MessageSink.h"
#include "Settings.h"
#include "Snapshots.h"
#include "QtStringTable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace dlv {

namespace {

constexpr unsigned kStrNoDrivers = 33069;
constexpr unsigned kStrNoDevice = 33083;
// Timer periods of the two polled back ends: 100 ms is ten reads a second, 33 ms about thirty.
constexpr int kOpenCvPeriodMs = 100;
constexpr int kV4l2PeriodMs = 33;
// The capture window's failures, each in a box of its own.
constexpr unsigned kStrNoCaptureWindow = 40000, kStrDriverConnect = 40001, kStrGetSetup = 40002,
                   kStrSetSetup = 40003, kStrGetCaps = 40004, kStrGetStatus = 40005, kStrPreviewRate = 40006,
                   kStrPreviewScale = 40007, kStrPreview = 40008, kStrSourceDialog = 40011, kStrFormatDialog = 40012;
constexpr int kVfwPreviewMs = 33;

// The newest frame (RGB24, rows top first) as Qt draws it.
QImage FrameImage(const CameraFrame &f) {
    // QImage trusts the size it is given, so the buffer must hold exactly width * height * 3
    // bytes: 640 x 480 needs 921600. Anything else, a frame never filled included, gives a null
    // image.
    if (f.bytesPerPixel != 3 || f.data.size() != size_t(f.width) * size_t(f.height) * 3 || f.width <= 0)
        return {};
    // The row length is passed because Qt otherwise expects rows padded to 4 bytes: 322 pixels are
    // 966 bytes here, not 968. copy() detaches the picture from the frame's buffer, which the next
    // read may overwrite.
    return QImage(f.data.data(), f.width, f.height, f.width * 3, QImage::Format_RGB888).copy();
}

// The preview area: the frame stretched over it, or the disconnected text.
class FrameView : public QWidget {
public:
    // The image is borrowed: its owner changes it in place and then calls update(), so the pointer
    // must be valid whenever the view paints.
    FrameView(QWidget *parent, const QImage *shown, QString idle) : QWidget(parent), m_shown(shown), m_idle(std::move(idle)) {
        setMinimumSize(160, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_shown->isNull()) {
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, m_idle);
            return;
        }
        // Fills the whole area, so the proportions of the frame are not kept.
        p.drawImage(rect(), *m_shown);
    }

private:
    const QImage *m_shown;
    QString m_idle;
};

// Gives a control its number as object name, 1423 becoming "1423", and returns it so that creation
// and naming fit in one expression.
template <class W> W *Named(W *w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

bool SaveJpeg(const CImage &image, int quality, const std::string &path) {
    return SaveImageFile(image, ImageEncoder::Jpeg, quality, path);
}


// The capture window: the connected driver's frames at the preview rate,
// stretched over the window when scaling is on, each handed to the callback.
class CCaptureWindow : public QWidget {
public:
    // The back end is borrowed: this window reads from it but neither opens nor closes it; CVfwWnd
    // does that.
    CCaptureWindow(QWidget *parent, ICameraBackend *backend) : QWidget(parent), m_backend(backend) {
        // About 15 frames a second until SetPreviewRate sets another interval.
        m_timer.setInterval(66);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    }
    ICameraBackend *m_backend;
    bool m_bConnected = false;
    bool m_bScale = false;
    bool m_bPreview = false;
    int m_nWidth = 0, m_nHeight = 0;
    CVfwWnd::FrameCallback m_callback;
    QTimer m_timer;
    CameraFrame m_frame;
    QImage m_shown;

    // Brings the timer into line with the two flags. Call it after changing either one: frames are
    // read only while connected with the preview on.
    void Run() {
        if (m_bConnected && m_bPreview)
            m_timer.start();
        else
            m_timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_shown.isNull())
            return;
        if (m_bScale)
            p.drawImage(rect(), m_shown);
        else
            p.drawImage(0, 0, m_shown);
    }

private:
    // A failed read keeps the last picture on screen and skips the callback. The callback runs
    // inside this tick, and m_frame is reused by the next one, so it must copy what it wants to
    // keep.
    void Tick() {
        if (!m_bConnected || !m_backend->Read(m_frame))
            return;
        m_shown = FrameImage(m_frame);
        update();
        if (m_callback)
            m_callback(m_frame);
    }
};

} // namespace

// Lists the devices afresh on each call. The index must be inside both the list and the kDrivers
// limit; otherwise name and version are left untouched.
bool CVfwWnd::GetDriverDescription(ICameraBackend &backend, int index, QString &name, QString &version) {
    const std::vector<CameraDevice> list = backend.ListDevices();
    if (index < 0 || index >= kDrivers || index >= int(list.size()))
        return false;
    name = QString::fromStdString(list[size_t(index)].name);
    version = QString::fromStdString(list[size_t(index)].version);
    return true;
}

// Makes a new window each time, so ConnectVfw first asks Window() whether there is one. The back
// end is kept as a plain pointer and must outlive the use of the window.
bool CVfwWnd::Create(const QString &name, QWidget *parent, int left, int top, int width, int height, int id,
                     ICameraBackend *backend) {
    if (!backend)
        return false;
    auto *w = new CCaptureWindow(parent, backend);
    w->setObjectName(name);
    w->setWindowTitle(name);
    w->setProperty("id", id);
    w->setGeometry(left, top, width, height);
    w->show();
    m_hWnd = w;
    return true;
}

QWidget *CVfwWnd::Window() const { return m_hWnd.data(); }

bool CVfwWnd::DriverConnect(int index, int width, int height) {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w || index < 0 || index >= kDrivers)
        return false;
    // A connected driver is closed before the next is opened. If that open fails, the window stays
    // disconnected and black.
    if (w->m_bConnected)
        DriverDisconnect();
    if (!w->m_backend->Open(index, width, height))
        return false;
    w->m_bConnected = true;
    // Stored only after a successful open. GetStatus reports this size, and OnVfwFrame measures
    // each frame against it.
    w->m_nWidth = width;
    w->m_nHeight = height;
    w->Run();
    return true;
}

// Also succeeds when nothing was connected; it fails only without a window. The preview flag is
// left alone, so a later DriverConnect starts the timer again through Run().
bool CVfwWnd::DriverDisconnect() {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w)
        return false;
    w->m_backend->Close();
    w->m_bConnected = false;
    w->m_shown = QImage();
    w->Run();
    w->update();
    return true;
}

bool CVfwWnd::GetDriverCaps(Caps &caps) const {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    // Unlike GetStatus, this needs a connected driver, not just a window.
    if (!w || !w->m_bConnected)
        return false;
    caps = Caps{}; // a V4L2 driver has no dialogs of its own
    return true;
}

bool CVfwWnd::GetStatus(Status &status) const {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w)
        return false;
    status.width = w->m_nWidth;
    status.height = w->m_nHeight;
    status.previewing = w->m_bPreview;
    return true;
}

bool CVfwWnd::GetSequenceSetup(Setup &setup) const {
    if (!m_hWnd)
        return false;
    setup = m_setup;
    return true;
}

bool CVfwWnd::SetSequenceSetup(const Setup &setup) {
    if (!m_hWnd)
        return false;
    m_setup = setup; // kept for the capture; the preview does not use it
    return true;
}

bool CVfwWnd::SetPreviewRate(int ms) {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    // Zero is refused since a zero QTimer interval would fire on every pass of the event loop. A
    // running timer takes the new interval at once.
    if (!w || ms <= 0)
        return false;
    w->m_timer.setInterval(ms);
    return true;
}

bool CVfwWnd::SetScale(bool on) {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w)
        return false;
    w->m_bScale = on;
    w->update();
    return true;
}

bool CVfwWnd::SetPreview(bool on) {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w)
        return false;
    // May be set before a driver is connected: the flag is remembered and DriverConnect acts on
    // it.
    w->m_bPreview = on;
    w->Run();
    return true;
}

bool CVfwWnd::SetCallbackFrame(FrameCallback callback) {
    auto *w = static_cast<CCaptureWindow *>(m_hWnd.data());
    if (!w)
        return false;
    // Replaces the previous callback; an empty one switches the calls off, as Tick tests it first.
    w->m_callback = std::move(callback);
    return true;
}

// The driver's own dialogs: none on V4L2.
bool CVfwWnd::DlgVideoSource() { return false; }
bool CVfwWnd::DlgVideoFormat() { return false; }
bool CVfwWnd::DlgVideoCompression() { return false; }

CVideoScreen::CVideoScreen(QWidget *owner, std::shared_ptr<CCameraFeed> feed, std::function<bool(const CImage *)> attach)
    : QDialog(owner, Qt::Window), m_pFeed(std::move(feed)), m_attach(std::move(attach)) {
    // The window deletes itself when closed, so it must be created with new and not be used by its
    // opener after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("324");
    setWindowTitle(LoadQString(72150));
    m_pPreview = Named(new FrameView(this, &m_shown, QStringLiteral("Videocam disconnected")), 1423);
    m_pDeviceList = Named(new QComboBox(this), 1419);
    m_pConnect = Named(new QPushButton(LoadQString(72151), this), 1420);
    m_pConnect->setCheckable(true);
    m_pSource = Named(new QPushButton(QStringLiteral("Source"), this), 1270);
    m_pSize = Named(new QPushButton(LoadQString(72152), this), 1271);
    m_pStop = Named(new QPushButton(QStringLiteral("Stop"), this), 1269);
    m_pPhoto = Named(new QPushButton(LoadQString(72153), this), 1272);
    m_pSave = Named(new QPushButton(LoadQString(72154), this), 1137);
    m_pAuto = Named(new QCheckBox(LoadQString(72155), this), 1440);
    m_pMetres = Named(new QCheckBox(LoadQString(72156), this), 1458);
    auto *step = Named(new CAccelSpinBox(this), 1282);
    step->SetAccel({{0, 1}, {10, 10}}); // 10 a step once held 10 s
    m_pStep = step;
    m_pStep->setRange(1, 10000);
    m_pStop->hide(); // the connect button does its work; kept for the keyboard's sake
    // clicked comes from the user alone, not from setChecked(), so Connect() can pop the button
    // out after a failure without running this again.
    connect(m_pConnect, &QPushButton::clicked, this, [this](bool on) {
        if (on) {
            Connect();
            ActivateOwner();
        } else {
            Disconnect();
        }
    });
    connect(m_pStop, &QPushButton::clicked, this, &CVideoScreen::OnStop);
    connect(m_pSource, &QPushButton::clicked, this, &CVideoScreen::OnSource);
    connect(m_pSize, &QPushButton::clicked, this, &CVideoScreen::OnFrameSize);
    connect(m_pPhoto, &QPushButton::clicked, this, &CVideoScreen::OnPhotoMark);
    connect(m_pSave, &QPushButton::clicked, this, &CVideoScreen::OnSnapshot);
    // activated is sent for a user's choice, not when code changes the list, so FillDevices does
    // not trigger a reconnect.
    connect(m_pDeviceList, qOverload<int>(&QComboBox::activated), this, &CVideoScreen::OnDeviceChosen);
    connect(m_pAuto, &QCheckBox::clicked, this, &CVideoScreen::OnStepControls);
    connect(m_pMetres, &QCheckBox::clicked, this, &CVideoScreen::OnStepControls);
    // Unlike clicked, valueChanged also fires when code sets the value; m_bFilling holds it off
    // while Create loads the controls.
    connect(m_pStep, qOverload<int>(&QSpinBox::valueChanged), this, &CVideoScreen::OnStepControls);
}

CVideoScreen::~CVideoScreen() {
    // Without a back end Create never ran, so there are no settings to store and no camera to
    // close. Saving here as well as in closeEvent covers a window destroyed without being closed.
    if (m_pBackend) {
        SaveSettings();
        Disconnect();
    }
    m_pFeed->SetOpen(false);
}

// Call once, after the constructor. It returns true even if no camera could be connected, as the
// panel is still usable for choosing another device.
bool CVideoScreen::Create() {
    const int w = GetProfileInt("Scanner Init", "WidthVideoScreen", 0);
    const int h = GetProfileInt("Scanner Init", "HeightVideoScreen", 0);
    // A stored width or height of 0 means no place was saved yet, and the default size is used.
    if (w != 0 && h != 0)
        setGeometry(GetProfileInt("Scanner Init", "LeftVideoScreen", 0), GetProfileInt("Scanner Init", "TopVideoScreen", 0), w, h);
    else
        resize(360, 340);
    // One number holds both step and unit: positive when the m_pMetres box is checked, negative
    // when it is not.
    m_nVideoStep = GetProfileInt("Scanner Init", "VideoStep", 3);
    m_bAutoLabels = GetProfileInt("Scanner Init", "VideoStepping", 0) != 0;
    m_nInterface = GetProfileInt("Scanner Init", "Videointerface", kVideoV4l2);
    m_pBackend = MakeCameraBackend(m_nInterface);
    // "Source" is the capture window's: the other back ends have no driver dialog.
    m_pSource->setEnabled(m_nInterface == kVideoVfw);
    FillDevices();
    m_bFilling = true;
    // The box shows the size of the step and the check box its sign: -5 appears as 5 with
    // m_pMetres cleared. The box starts at 1, so a stored 0 is shown as 1.
    m_pStep->setValue(std::max(1, std::abs(m_nVideoStep)));
    m_pMetres->setChecked(m_nVideoStep >= 0);
    m_pAuto->setChecked(m_bAutoLabels);
    m_bFilling = false;
    // Passed on here because m_bFilling kept OnStepControls from doing it while the controls were
    // loaded.
    m_pFeed->SetAutoFrames(m_bAutoLabels, m_nVideoStep);
    m_pFeed->SetOpen(true);
    Connect();
    ActivateOwner();
    return true;
}

// Fills the list, selects its first device and returns how many there are. With none, the list
// holds just a message line and m_nDevice is -1, which Connect and OnDeviceChosen test so that the
// message is not taken for a device.
int CVideoScreen::FillDevices() {
    m_pDeviceList->clear();
    if (m_nInterface == kVideoVfw) {
        // Drivers 0 to 9, each as its name followed directly by its version.
        int count = 0;
        // With three drivers, 0 to 2 are added, 3 to 9 are skipped and count ends at 3. List
        // positions therefore equal driver numbers.
        for (int i = 0; i < CVfwWnd::kDrivers; ++i) {
            QString name, version;
            if (!CVfwWnd::GetDriverDescription(*m_pBackend, i, name, version))
                continue;
            m_pDeviceList->addItem(name + version);
            m_nDevice = i;
            count = i + 1;
        }
        if (count <= 0) {
            m_pDeviceList->addItem(LoadQString(kStrNoDrivers));
            m_nDevice = -1;
            return 0;
        }
        m_pDeviceList->setCurrentIndex(0);
        m_nDevice = 0;
        return count;
    }
    const std::vector<CameraDevice> list = m_pBackend->ListDevices();
    for (const CameraDevice &d : list)
        m_pDeviceList->addItem(QString::fromStdString(d.name));
    if (list.empty()) {
        m_pDeviceList->addItem(LoadQString(kStrNoDrivers));
        m_nDevice = -1;
        return 0;
    }
    m_pDeviceList->setCurrentIndex(0);
    m_nDevice = 0;
    return int(list.size());
}

// Whichever way is taken, the result goes to the member, the button and the feed together, so a
// failed attempt leaves the button popped out and the feed marked disconnected.
bool CVideoScreen::Connect() {
    bool ok = false;
    if (m_nInterface == kVideoVfw) {
        ok = ConnectVfw();
    } else if (m_nDevice < 0) {
        // Told once the panel is up; recording goes on without frames.
        ShowMessage(LoadString(kStrNoDevice), "", MsgIcon::Warning);
    } else {
        ok = m_pBackend->Open(m_pDeviceList->currentIndex(), m_nFrameWidth, m_nFrameHeight);
    }
    m_bConnected = ok;
    m_pConnect->setChecked(ok);
    m_pFeed->SetConnected(ok);
    // The capture window has a timer of its own, so none is started for it here. The test of
    // m_nTimer keeps a repeated Connect from starting a second one.
    if (ok && !m_nTimer && m_nInterface != kVideoVfw)
        m_nTimer = startTimer(m_nInterface == kVideoOpenCv ? kOpenCvPeriodMs : kV4l2PeriodMs);
    return ok;
}

// Takes the capture window through its set-up in order. The first step that fails shows its own
// message and ends the attempt; a window already made is kept for the next try.
bool CVideoScreen::ConnectVfw() {
    auto fail = [](unsigned id) {
        ShowMessage(LoadString(id), "", MsgIcon::Error);
        return false;
    };
    // Created with no size, since PlaceCaptureWindow lays it over the preview further down.
    if (!m_VfwWnd.Window() && !m_VfwWnd.Create(QStringLiteral("Камера"), this, 0, 0, 0, 0, 0, m_pBackend.get()))
        return fail(kStrNoCaptureWindow);
    if (!m_VfwWnd.DriverConnect(m_nDevice, m_nFrameWidth, m_nFrameHeight))
        return fail(kStrDriverConnect);
    CVfwWnd::Setup setup;
    if (!m_VfwWnd.GetSequenceSetup(setup))
        return fail(kStrGetSetup);
    // The set-up is read first and just these two fields are changed, so the others keep their
    // values.
    setup.yield = true;
    setup.abortLeftMouse = false;
    if (!m_VfwWnd.SetSequenceSetup(setup))
        return fail(kStrSetSetup);
    CVfwWnd::Status status;
    if (!m_VfwWnd.GetStatus(status))
        return fail(kStrGetStatus);
    PlaceCaptureWindow();
    if (!m_VfwWnd.SetPreviewRate(kVfwPreviewMs))
        return fail(kStrPreviewRate);
    if (!m_VfwWnd.SetScale(true))
        return fail(kStrPreviewScale);
    if (!m_VfwWnd.SetPreview(true))
        return fail(kStrPreview);
    // Called for every frame of the preview; OnVfwFrame ignores them until a snapshot is asked
    // for.
    m_VfwWnd.SetCallbackFrame([this](const CameraFrame &f) { OnVfwFrame(f); });
    return true;
}

void CVideoScreen::OnVfwFrame(const CameraFrame &frame) {
    CVfwWnd::Status status;
    m_VfwWnd.GetStatus(status);
    // Only a 24-bit frame of the window's size is saved.
    if (!m_bSaveNextFrame || size_t(status.width) * size_t(status.height) * 3 != frame.data.size())
        return;
    // Cleared before saving, so a failed save is not repeated on the next frame. A frame of the
    // wrong size returns above with the request still pending: at 640 x 480 it waits for one of
    // 921600 bytes.
    m_bSaveNextFrame = false;
    CImage image;
    if (CCameraFeed::ToImage(frame, image) && SaveJpeg(image, -1, m_strSnapshotName))
        setWindowTitle(QString::fromStdString(m_strSnapshotName));
}

// Lays the capture window over the preview area. Does nothing before that window exists, so
// resizeEvent can call it with any interface.
void CVideoScreen::PlaceCaptureWindow() {
    if (QWidget *w = m_VfwWnd.Window())
        w->setGeometry(4, 4, m_pPreview->width(), m_pPreview->height());
}

// Also harmless when nothing is connected, as in the destructor. It leaves the connect button
// alone: OnStop and OnDeviceChosen pop it out themselves.
void CVideoScreen::Disconnect() {
    if (m_nTimer)
        killTimer(m_nTimer);
    // Zero marks the timer as stopped; Connect starts a new one only then.
    m_nTimer = 0;
    if (m_nInterface == kVideoVfw)
        m_VfwWnd.DriverDisconnect();
    else if (m_pBackend)
        m_pBackend->Close();
    m_bConnected = false;
    m_pFeed->SetConnected(false);
    m_pFeed->Forget();
    // A null image makes the preview paint its disconnected text.
    m_shown = QImage();
    m_pPreview->update();
}

void CVideoScreen::timerEvent(QTimerEvent *e) {
    if (e->timerId() == m_nTimer)
        OnTimer();
    else
        QDialog::timerEvent(e);
}

void CVideoScreen::OnTimer() {
    // Read outside the feed's lock; only the swap is under it.
    if (!m_pBackend || !m_pBackend->Read(m_spare))
        return;
    // The picture is made before Replace, which takes m_spare for the swap. After a failed read
    // neither the preview nor the feed changes.
    m_shown = FrameImage(m_spare);
    m_pFeed->Replace(m_spare);
    m_pPreview->update();
}

// With the capture window this just records a name and a request, and OnVfwFrame writes the file
// later, over the previous picture.jpg. Otherwise the feed's newest frame is saved at once under a
// name from FreeSnapshotName, and the window title then shows the path.
void CVideoScreen::OnSnapshot() {
    if (m_nInterface == kVideoVfw) {
        // The capture window saves its next frame ("d:\picture.jpg": the documents folder).
        m_strSnapshotName = DocumentsDir() + "/picture.jpg";
    } else {
        CImage image;
        if (m_pFeed->Grab(image)) {
            const std::string name = FreeSnapshotName(PicturesFolder());
            if (SaveJpeg(image, m_nJpegQuality, name))
                setWindowTitle(QString::fromStdString(name));
        }
    }
    // Set after the name, which OnVfwFrame uses as soon as it sees the flag; nothing else looks at
    // it.
    m_bSaveNextFrame = true;
}

void CVideoScreen::OnPhotoMark() {
    if (m_nInterface == kVideoVfw) {
        // The capture window's button opens the driver's compression dialog.
        if (!m_VfwWnd.DlgVideoCompression())
            ShowMessage("Device does not support video compression dialog.", "", MsgIcon::None);
    } else {
        CImage image;
        if (m_pFeed->Grab(image) && m_attach)
            m_attach(&image);
    }
    // Hands the keyboard back to the owner, so that work there goes on after the click.
    ActivateOwner();
}

void CVideoScreen::OnSource() {
    if (m_nInterface != kVideoVfw)
        return;
    CVfwWnd::Caps caps;
    // Each test runs only if the one before it passed, so at most one message appears. Without a
    // connected driver it is the one about the capabilities.
    if (!m_VfwWnd.GetDriverCaps(caps))
        ShowMessage(LoadString(kStrGetCaps), "", MsgIcon::None);
    else if (!caps.hasDlgVideoSource)
        ShowMessage("Device does not support video source dialog.", "", MsgIcon::None);
    else if (!m_VfwWnd.DlgVideoSource())
        ShowMessage(LoadString(kStrSourceDialog), "", MsgIcon::None);
}

void CVideoScreen::OnFrameSize() {
    if (m_nInterface == kVideoVfw) {
        CVfwWnd::Caps caps;
        if (!m_VfwWnd.GetDriverCaps(caps))
            ShowMessage(LoadString(kStrGetCaps), "", MsgIcon::None);
        else if (!caps.hasDlgVideoFormat)
            ShowMessage("Device does not support video format dialog.", "", MsgIcon::None);
        else if (!m_VfwWnd.DlgVideoFormat())
            ShowMessage(LoadString(kStrFormatDialog), "", MsgIcon::None);
        return;
    }
    // The camera is released before the dialog asks the back end for its sizes. It stays
    // disconnected afterwards, whether OK or Cancel is pressed; the chosen size is used by the
    // next Connect.
    OnStop();
    CSelectFrameFormat d(this, *m_pBackend);
    d.m_nJpegQuality = m_nJpegQuality;
    d.m_nFrameWidth = m_nFrameWidth;
    d.m_nFrameHeight = m_nFrameHeight;
    // The dialog counts devices from 1 and Init takes the 1 off again: device 0 goes in as 1 and
    // its sizes are listed for index 0.
    d.m_nDevice = m_nDevice + 1;
    // Must come after the fields are set, since it loads the controls from them.
    d.Init();
    if (d.exec() != QDialog::Accepted)
        return;
    m_nJpegQuality = d.m_nJpegQuality;
    m_nFrameWidth = d.m_nFrameWidth;
    m_nFrameHeight = d.m_nFrameHeight;
}

void CVideoScreen::OnStop() {
    if (m_bConnected)
        Disconnect();
    // setChecked does not send clicked, so this does not disconnect a second time.
    m_pConnect->setChecked(false);
}

void CVideoScreen::OnDeviceChosen(int index) {
    // The list holds only the message that there are no drivers, so there is nothing to connect.
    if (m_nDevice < 0)
        return;
    if (m_bConnected)
        Disconnect();
    m_pConnect->setChecked(false);
    m_nDevice = index;
    // Connects even if the camera was stopped before, and choosing the current device again
    // reopens it.
    Connect();
}

void CVideoScreen::OnStepControls() {
    if (m_bFilling)
        return;
    m_bAutoLabels = m_pAuto->isChecked();
    // A step of 7 is passed on as 7 with m_pMetres checked and as -7 without.
    m_nVideoStep = m_pMetres->isChecked() ? m_pStep->value() : -m_pStep->value();
    m_pFeed->SetAutoFrames(m_bAutoLabels, m_nVideoStep);
}

void CVideoScreen::SaveSettings() {
    // A minimised window has no useful geometry, so the values stored earlier are kept.
    if (isMinimized())
        return;
    // geometry() leaves out the window frame, as setGeometry in Create does, so the window does
    // not creep with each opening.
    const QRect g = geometry();
    WriteProfileInt("Scanner Init", "HeightVideoScreen", g.height());
    WriteProfileInt("Scanner Init", "WidthVideoScreen", g.width());
    WriteProfileInt("Scanner Init", "LeftVideoScreen", g.left());
    WriteProfileInt("Scanner Init", "TopVideoScreen", g.top());
    m_nVideoStep = m_pMetres->isChecked() ? m_pStep->value() : -m_pStep->value();
    WriteProfileInt("Scanner Init", "VideoStep", m_nVideoStep);
    WriteProfileInt("Scanner Init", "VideoStepping", m_bAutoLabels ? 1 : 0);
}

void CVideoScreen::closeEvent(QCloseEvent *e) {
    SaveSettings();
    QDialog::closeEvent(e);
}

void CVideoScreen::ActivateOwner() {
    if (QWidget *w = parentWidget())
        w->activateWindow();
}

void CVideoScreen::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    if (isMinimized())
        return;
    // The three rows start 60, 40 and 20 pixels above the bottom, each 18 high with a gap of 2;
    // the photo button spans two of them, 18 + 2 + 18 = 38. At 360 x 340 the preview is 356 x 276
    // and the list begins at y = 280.
    const int cx = width(), cy = height();
    // Rows from the bottom: the device list and "Связь"; "Размер",
    // "Автометки" and the tall "Ф-метка"; the step and "Сохранить".
    m_pPreview->setGeometry(2, 2, cx - 4, cy - 64);
    m_pDeviceList->setGeometry(2, cy - 60, cx - 84, 18);
    m_pConnect->setGeometry(cx - 80, cy - 60, 78, 18);
    m_pSource->setGeometry(2, cy - 40, 60, 18);
    m_pSize->setGeometry(64, cy - 40, 60, 18);
    m_pAuto->setGeometry(126, cy - 40, 100, 18);
    m_pPhoto->setGeometry(cx - 80, cy - 40, 78, 38);
    m_pMetres->setGeometry(2, cy - 20, 100, 18);
    m_pStep->setGeometry(104, cy - 20, 70, 18);
    m_pSave->setGeometry(176, cy - 20, 80, 18);
    m_pStop->setGeometry(258, cy - 20, 40, 18);
    PlaceCaptureWindow();
}

// ---- the frame-size dialog ----

CSelectFrameFormat::CSelectFrameFormat(QWidget *parent, ICameraBackend &backend) : QDialog(parent), m_backend(backend) {
    setObjectName("325");
    setWindowTitle(LoadQString(72157));
    // The controls stay empty here; Init fills them once the caller has set the fields.
    m_pList = new QListWidget(this);
    m_pList->setObjectName("1424");
    m_pQuality = new QSlider(Qt::Horizontal, this);
    m_pQuality->setObjectName("1425");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *l = new QVBoxLayout(this);
    l->addWidget(m_pList);
    l->addWidget(new QLabel(LoadQString(72158), this));
    l->addWidget(m_pQuality);
    l->addWidget(buttons);
}

void CSelectFrameFormat::Init() {
    // The range goes first, because a slider clamps its value: with Qt's default maximum of 99 a
    // quality of 100 would be lost.
    m_pQuality->setRange(0, 100);
    m_pQuality->setPageStep(10);
    m_pQuality->setValue(m_nJpegQuality);
    m_pList->clear();
    for (const auto &[w, h] : m_backend.ListSizes(m_nDevice - 1)) {
        auto *item = new QListWidgetItem(QString::asprintf("Size %ix%i", w, h), m_pList);
        // Packs both sizes into one int, width in the low 16 bits and height above: 640 x 480 is
        // 640 + 480 * 65536 = 31457920. accept() takes them apart again, so neither may exceed 16
        // bits.
        item->setData(Qt::UserRole, w | h << 16);
        // Preselects the size in use. If the device does not offer it, nothing is selected and
        // accept() keeps the old size.
        if (w == m_nFrameWidth && h == m_nFrameHeight)
            m_pList->setCurrentItem(item);
    }
}

// The fields change only on OK, so after Cancel they still hold what the caller put in.
void CSelectFrameFormat::accept() {
    m_nJpegQuality = m_pQuality->value();
    // An item can be current without being selected, for instance after keyboard focus moves in;
    // it then does not count as a choice.
    if (QListWidgetItem *item = m_pList->currentItem(); item && item->isSelected()) {
        const int v = item->data(Qt::UserRole).toInt();
        m_nFrameWidth = v & 0xFFFF;
        // The shift binds before the mask, so this is (v >> 16) & 0xFFFF: 31457920 gives back 480.
        m_nFrameHeight = v >> 16 & 0xFFFF;
    }
    QDialog::accept();
}

// ---- the camera test ----

CCameraTest::CCameraTest(int, QWidget *parent) : QDialog(parent) {
    setObjectName("capture");
    setWindowTitle(QStringLiteral("capture"));
    // The test has a back end of its own, whatever interface the settings name, and works without
    // the feed.
    m_pBackend = MakeCameraBackend(kVideoOpenCv);
    m_pDevice = new QLabel(this);
    m_pView = new FrameView(this, &m_shown, QString());
    auto *l = new QVBoxLayout(this);
    l->addWidget(m_pDevice);
    l->addWidget(m_pView, 1);
}

CCameraTest::~CCameraTest() { m_pBackend->Close(); }

QString CCameraTest::DeviceText() const { return m_pDevice->text(); }

// Tries the first device only and sizes the view from w and h once it is open. The timer runs even
// without a camera; its reads then fail and change nothing.
void CCameraTest::Start() {
    const std::vector<CameraDevice> list = m_pBackend->ListDevices();
    m_pDevice->setText(list.empty() ? LoadQString(kStrNoDrivers) : QString::fromStdString(list[0].name));
    int w = 640, h = 360;
    // A camera that does not open leaves the window empty until Escape.
    if (!list.empty() && m_pBackend->Open(0, w, h))
        m_pView->setFixedSize(w, h);
    // Keeps a second call from starting another timer.
    if (!m_nTimer)
        m_nTimer = startTimer(33);
}

void CCameraTest::CaptureTest() {
    // Started before exec(), which blocks until the dialog ends while its event loop delivers the
    // timer.
    Start();
    exec();
}

void CCameraTest::timerEvent(QTimerEvent *e) {
    if (e->timerId() != m_nTimer)
        return QDialog::timerEvent(e);
    if (m_pBackend->Read(m_frame)) {
        m_shown = FrameImage(m_frame);
        m_pView->update();
    }
}

void CCameraTest::keyPressEvent(QKeyEvent *e) {
    // Handled here and not passed on, so QDialog does not apply its own meaning of Enter to the
    // key.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        CImage image;
        // Before the first good frame there is nothing to convert, so no file is written and the
        // number is not used up.
        if (CCameraFeed::ToImage(m_frame, image)) {
            char name[32];
            // A relative name, so the file lands in the current directory. The number moves on
            // even if saving fails. The longest int makes 20 characters, well within the 32.
            std::snprintf(name, sizeof name, "Image%d.jpg", m_nSaved++);
            if (SaveJpeg(image, -1, name))
                std::printf("[i] capture... %s\n", name);
        }
        return;
    }
    QDialog::keyPressEvent(e); // Escape ends the test
}

} // namespace dlv
