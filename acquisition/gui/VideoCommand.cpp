// The acquisition window's camera commands: button 1254 "Видео" and the
// menu command 33031 "Видео", and the panel they open.
#include "CScanDlg.h"
#include "CVideoScreen.h"

#include "StringTable.h"

#include <QAction>
#include <QPushButton>

namespace dlv {

namespace {
constexpr unsigned kVideoButton = 1254;
constexpr unsigned kVideoPanel = 33031;
constexpr unsigned kStrVideoPanelPrompt = 65601;
} // namespace

void CScanDlg::BuildVideoCommands() {
    // The button's command: not in the window's menu, which has 33031.
    auto *button = new QAction(m_pVideo->text(), this);
    button->setData(kVideoButton);
    connect(button, &QAction::triggered, this, [this] { OnVideoButton(); });
    m_actions.push_back(button);
    connect(m_pVideo, &QPushButton::clicked, button, &QAction::trigger);
    auto *panel = new QAction(QString::fromStdString(LoadString(kVideoPanel)), this);
    panel->setData(kVideoPanel);
    panel->setStatusTip(QString::fromStdString(LoadString(kStrVideoPanelPrompt)));
    connect(panel, &QAction::triggered, this, [this] { OnVideoPanel(); });
    addAction(panel);
    m_actions.push_back(panel);
}

CVideoScreen *CScanDlg::VideoPanel() const { return m_pVideoPanel.data(); }

void CScanDlg::OnVideoButton() {
    // Open: the current frame goes with the current trace.
    if (m_pVideoPanel)
        m_pEngine->AttachVideoFrame(nullptr);
    else {
        m_bVideoWanted = true;
        ShowVideoPanel();
    }
}

void CScanDlg::OnVideoPanel() {
    m_bVideoWanted = !m_bVideoWanted;
    ShowVideoPanel();
}

bool CScanDlg::ShowVideoPanel() {
    if (m_pVideoPanel) {
        delete m_pVideoPanel.data();
        return false;
    }
    if (!m_bVideoWanted)
        return false;
    auto *panel = new CVideoScreen(this, m_pCamera, [this](const CImage *frame) { return m_pEngine->AttachVideoFrame(frame); });
    // Closed by its own close box, the panel is no longer wanted.
    connect(panel, &QObject::destroyed, this, [this] { m_bVideoWanted = false; });
    m_pVideoPanel = panel;
    panel->show();
    panel->Create();
    activateWindow();
    return true;
}

} // namespace dlv
