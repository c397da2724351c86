// The block view's film window and the block in the 3D viewer.
#include "CreateAVIDlg.h"
#include "Delvora32View3d.h"
#include "SeException.h"
#include "VoxelscopeLink.h"

namespace dlv {

void CDelvora32View3d::OnCreateAvi() {
    GuardCommand([&] {
        // A window the user closed is gone (or going): the command opens a new one.
        if (m_pAviDlg && m_pAviDlg->isVisible()) {
            m_pAviDlg->reject();
            m_pAviDlg = nullptr;
            return;
        }
        auto* dlg = new CCreateAVIDlg(this);
        dlg->m_nDepthCount = m_pDoc->m_volume.N();
        if (!dlg->Create()) {
            delete dlg;
            return;
        }
        m_pAviDlg = dlg;
        // The document's path without its extension, so the film lies beside
        // it; the title for a block never saved.
        const std::string& path = m_pDoc->GetPathName();
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        const bool ext = dot != std::string::npos && (slash == std::string::npos ? dot > 0 : dot > slash + 1);
        dlg->SetBaseName(ext ? path.substr(0, dot) : path.empty() ? m_pDoc->GetTitle() : path);
    });
}

void CDelvora32View3d::OnVoxelscope() {
    if (SourceMode() || m_rcPlan.w == 0 || m_rcPlan.h == 0)
        return;
    GuardCommand([&] {
        CVoxelscopeLink& link = CVoxelscopeLink::Instance();
        // A window opened now holds nothing of this view.
        if (link.OpenWindow(this) >= 0)
            m_nViewerId = -1;
        if (m_nViewerId < 0) {
            m_nViewerId = link.AddProfile(&m_pDoc->m_volume, this, 3, true);
        } else {
            link.DeleteProfile(m_nViewerId);
            m_nViewerId = -1;
        }
    });
}

void CDelvora32View3d::ForgetViewer() {
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    if (m_nViewerId >= 0 && link.IsBound() && link.WindowExists())
        link.DeleteProfile(m_nViewerId);
    link.ForgetView(this);
    m_nViewerId = -1;
}

} // namespace dlv
