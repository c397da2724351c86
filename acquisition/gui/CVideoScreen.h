#pragma once
// CVideoScreen: the camera panel ("Видео") of the acquisition window. It
// previews a camera, saves snapshots, attaches the current frame to the
// current trace as a photo mark ("Ф-метка") and offers its newest frame to
// the acquisition worker through the camera feed, which attaches frames by
// itself every so many traces or metres. Back ends: V4L2 ("Videointerface"
// 2), the capture window over the V4L2 devices (1) and OpenCV (3).
// Modeless; deletes itself once closed.
#include "CameraBackend.h"
#include "CameraFeed.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSlider;
class QPushButton;
class QSpinBox;

namespace dlv {

struct CImage;

// The Video for Windows capture window over the V4L2 capture devices, which
// stand for its drivers 0 to 9: a child window previewing the connected
// driver and handing each frame to a callback. Every operation does nothing
// (false) while the window does not exist. V4L2 drivers bring no source,
// format or compression dialogs of their own.
class CVfwWnd {
public:
    static constexpr int kDrivers = 10;
    struct Caps {
        bool hasDlgVideoSource = false, hasDlgVideoFormat = false, hasDlgVideoDisplay = false;
    };
    struct Status {
        int width = 0, height = 0;
        bool previewing = false;
    };
    struct Setup {
        bool yield = false;
        bool abortLeftMouse = true, abortRightMouse = true;
    };
    using FrameCallback = std::function<void(const CameraFrame &)>;

    // The driver's name and version, from any back end (the window need not exist).
    static bool GetDriverDescription(ICameraBackend &backend, int index, QString &name, QString &version);
    bool Create(const QString &name, QWidget *parent, int left, int top, int width, int height, int id,
                ICameraBackend *backend);
    QWidget *Window() const;
    bool DriverConnect(int index, int width, int height);
    bool DriverDisconnect();
    bool GetDriverCaps(Caps &caps) const;
    bool GetStatus(Status &status) const;
    bool GetSequenceSetup(Setup &setup) const;
    bool SetSequenceSetup(const Setup &setup);
    bool SetPreviewRate(int ms);
    bool SetScale(bool on);
    bool SetPreview(bool on);
    bool SetCallbackFrame(FrameCallback callback);
    bool DlgVideoSource();
    bool DlgVideoFormat();
    bool DlgVideoCompression();

private:
    QPointer<QWidget> m_hWnd; // a CCaptureWindow
    Setup m_setup;
};

class CVideoScreen : public QDialog {
    Q_OBJECT
public:
    // feed: shared with the worker; attach stores a frame with the current
    // trace (the acquisition window's AttachVideoFrame).
    CVideoScreen(QWidget *owner, std::shared_ptr<CCameraFeed> feed, std::function<bool(const CImage *)> attach);
    ~CVideoScreen() override;
    // Reads the settings, fills the device list and connects.
    bool Create();

    bool Connect();
    void Disconnect();
    bool IsConnected() const { return m_bConnected; }
    // One turn of the frame timer: the next frame becomes the newest and is shown.
    void OnTimer();
    void OnSnapshot();  // 1137: save
    void OnPhotoMark(); // 1272: photo mark
    void OnFrameSize(); // 1271: frame size
    void OnStop();      // 1269 "Stop"
    void OnSource();    // 1270: the driver's source dialog
    // The newest frame as the preview shows it.
    const QImage &Shown() const { return m_shown; }
    ICameraBackend *Backend() const { return m_pBackend.get(); }
    CVfwWnd &VfwWnd() { return m_VfwWnd; }

    int m_nInterface = kVideoOpenCv;
    int m_nDevice = -1;
    int m_nFrameWidth = 640, m_nFrameHeight = 480;
    int m_nJpegQuality = 50;
    int m_nVideoStep = 3; // |step|; negative: traces, positive: metres
    bool m_bAutoLabels = false;

    QWidget *m_pPreview = nullptr;        // 1423
    QComboBox *m_pDeviceList = nullptr;   // 1419
    QPushButton *m_pConnect = nullptr;    // 1420: connect
    QPushButton *m_pSource = nullptr;     // 1270
    QPushButton *m_pSize = nullptr;       // 1271: frame size
    QPushButton *m_pStop = nullptr;       // 1269
    QPushButton *m_pPhoto = nullptr;      // 1272: photo mark
    QPushButton *m_pSave = nullptr;       // 1137: save
    QCheckBox *m_pAuto = nullptr;         // 1440: automatic marks
    QCheckBox *m_pMetres = nullptr;       // 1458: step in metres (traces)
    QSpinBox *m_pStep = nullptr;          // 1282, with its edit 1405

protected:
    void resizeEvent(QResizeEvent *e) override;
    void timerEvent(QTimerEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    int FillDevices();
    void OnDeviceChosen(int index);
    void OnStepControls();
    void SaveSettings();
    void ActivateOwner();
    bool ConnectVfw();
    void OnVfwFrame(const CameraFrame &frame);
    void PlaceCaptureWindow();

    std::shared_ptr<CCameraFeed> m_pFeed;
    std::function<bool(const CImage *)> m_attach;
    std::unique_ptr<ICameraBackend> m_pBackend;
    CVfwWnd m_VfwWnd;
    bool m_bSaveNextFrame = false; // the capture window's next 24-bit frame is saved
    std::string m_strSnapshotName;
    bool m_bConnected = false;
    bool m_bFilling = false;
    int m_nTimer = 0;
    CameraFrame m_spare; // the buffer the next frame is read into
    QImage m_shown;
};

// The frame-size dialog ("Формат кадра") of the panel: the sizes the device
// offers and the JPEG quality of the snapshots.
class CSelectFrameFormat : public QDialog {
    Q_OBJECT
public:
    CSelectFrameFormat(QWidget *parent, ICameraBackend &backend);
    // Fills the list for device m_nDevice (1-based) and selects the size in force.
    void Init();
    void accept() override;

    int m_nJpegQuality = 50;
    int m_nDevice = 1;
    int m_nFrameWidth = 640, m_nFrameHeight = 480;
    QListWidget *m_pList = nullptr; // 1424
    QSlider *m_pQuality = nullptr;  // 1425

private:
    ICameraBackend &m_backend;
};

// Command 33013: camera 0 shown in a window of its own until Escape; Enter
// saves the frame as "Image<n>.jpg" in the current folder.
class CCameraTest : public QDialog {
    Q_OBJECT
public:
    explicit CCameraTest(int unused = 0, QWidget *parent = nullptr);
    ~CCameraTest() override;
    // Runs the test window modally.
    void CaptureTest();
    // Opens the camera and starts the frames (CaptureTest does it first).
    void Start();
    const QImage &Shown() const { return m_shown; }
    QString DeviceText() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void timerEvent(QTimerEvent *e) override;

private:
    std::unique_ptr<ICameraBackend> m_pBackend;
    QWidget *m_pView = nullptr;
    QLabel *m_pDevice = nullptr;
    CameraFrame m_frame;
    QImage m_shown;
    int m_nTimer = 0;
    int m_nSaved = 0;
};

} // namespace dlv
