/*
 * Brings a visible acquisition window forward or builds a new one, asking for a port first when
 * none is stored. The new window is placed from the saved geometry, and its close callback passes
 * the engine's live profile to the caller before the window goes.
 */
#include "ScanCommand.h"

#include "CScanDlg.h"
#include "CSetPortDlg.h"
#include "Settings.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace dlv {

bool ChoosePort(QWidget *parent) {
    CSetPortDlg d(parent);
    return d.exec() == QDialog::Accepted;
}

bool OpenScanWindow(QWidget *parent, ScanHandOver handOver, bool dataOut) {
    // One acquisition window at a time: the radar has one port.
    if (parent)
        if (auto *open = parent->findChild<CScanDlg *>(); open && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return true;
        }
    if (GetProfileString(kCommSection, "SerialPortNumber", "").empty() && !ChoosePort(parent))
        return false;
    auto *w = new CScanDlg(parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->Engine().m_Side.dataOut = dataOut;
    if (!w->Open()) {
        delete w;
        return false;
    }
    // The profile is passed by pointer into the engine the window holds, so the receiver must take
    // what it needs during the call.
    w->m_onClosed = [w, handOver = std::move(handOver)](bool settled) {
        CAcqEngine &e = w->Engine();
        if (handOver && settled) {
            // Held throughout handOver, so the receiver must not lock m_csData again.
            std::lock_guard<std::mutex> lk(e.m_csData);
            if (e.m_nProfileKind == 0)
                handOver(nullptr, &e.m_OldProfile);
            else
                handOver(&e.m_Profile, nullptr);
        }
        // Deferred because this callback is stored in the window being deleted.
        w->deleteLater();
    };
    // Where the operator left it, when that place is still on a screen.
    const QRect stored(GetProfileInt("Scanner Init", "LeftScanWindow", 0), GetProfileInt("Scanner Init", "TopScanWindow", 0),
                       GetProfileInt("Scanner Init", "WidthScanWindow", 0),
                       GetProfileInt("Scanner Init", "HeightScanWindow", 0));
    // The centre decides: left 100 and width 800 test x = 499, so a window partly off screen still
    // returns to its place.
    const QScreen *screen = stored.width() > 0 ? QGuiApplication::screenAt(stored.center()) : nullptr;
    if (stored.width() > 0 && stored.height() > 0 && screen)
        w->setGeometry(stored);
    else if (stored.width() > 0 && stored.height() > 0)
        w->resize(stored.size());
    else
        w->resize(1100, 650);
    w->show();
    // The operator's keys go to the acquisition window from the start.
    w->raise();
    w->activateWindow();
    return true;
}

} // namespace dlv
