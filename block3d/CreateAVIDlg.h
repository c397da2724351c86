#pragma once
// CCreateAVIDlg: the film window of the block view ("Создать AVI"). It makes
// a film in which the horizontal slice moves through the block, one frame
// per depth index, each frame the view's picture with the slice at that
// depth. Frames are drawn in memory and written one per turn of the event
// loop, so the window stays responsive: its progress bar shows the work and
// Cancel stops it, leaving no film behind.
#include "AviWriter.h"
#include "DibFrame.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace dlv {

class CDelvora32View3d;

class CCreateAVIDlg : public QDialog {
    Q_OBJECT
public:
    // The window closes itself when the view goes: the view is its parent.
    explicit CCreateAVIDlg(CDelvora32View3d* owner);
    ~CCreateAVIDlg() override;

    // Number of depth indices of the block; set before Create.
    int m_nDepthCount = 0;

    // Builds the controls and shows the window.
    bool Create();
    // The film's path without ".avi".
    void SetBaseName(const std::string& base) { m_strBaseName = base; }
    const std::string& BaseName() const { return m_strBaseName; }

    // Button "Create": starts a film (nothing while one is being made).
    void OnCreateAvi();
    // A film is being written.
    bool IsBusy() const { return m_bBusy; }
    // Stops the film being written (no file is left) and closes the window.
    void reject() override;
    // Makes the film as Create does, then closes the window.
    void accept() override;

    // Opens a finished film with the desktop's program for it; tests replace it.
    static std::function<void(const std::string&)> s_openFilm;

signals:
    // A film is complete (its path) or was dropped (empty).
    void filmFinished(const QString& path);

private:
    void NextFrame();
    void Finish();
    // Renders the view's picture with the slice at depth d into the frame.
    void RenderFrame(int depth);

    QPointer<CDelvora32View3d> m_pOwner;
    std::string m_strBaseName;
    QSpinBox *m_first = nullptr, *m_last = nullptr, *m_rate = nullptr;
    QCheckBox *m_changeName = nullptr, *m_roundUp = nullptr;
    QPushButton* m_create = nullptr;
    QProgressBar* m_progress = nullptr;

    bool m_bBusy = false;
    bool m_bCloseWhenDone = false;
    std::vector<int> m_depths; // the frames' depth indices in film order
    size_t m_nNext = 0;
    CAviWriter m_writer;
    QImage m_image;
    CDibFrame m_frame;
};

} // namespace dlv
