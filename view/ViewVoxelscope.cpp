// The profile view's volume viewer command: the profile goes to the 3D
// window, or leaves it when it is there.
#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "VoxelscopeLink.h"

namespace dlv {

namespace {
constexpr unsigned kVoxelscope = 33163;
}

const CDelvora32View::Table& CDelvora32View::VoxelscopeCommands() {
    static const Table table = {
        {kVoxelscope, &CDelvora32View::OnVoxelscope, &CDelvora32View::OnUpdateVoxelscope},
    };
    return table;
}

void CDelvora32View::OnVoxelscope() {
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    // A window opened now has none of this view's profiles.
    if (link.OpenWindow(this) >= 0)
        m_nVoxelId = -1;
    if (m_nVoxelId < 0) {
        m_nVoxelId = link.AddProfile(&Doc()->m_profile, this, 1, true);
    } else {
        link.DeleteProfile(m_nVoxelId);
        m_nVoxelId = -1;
    }
}

void CDelvora32View::OnUpdateVoxelscope(CCmdUI& ui) {
    ui.Enable(true);
}

void CDelvora32View::ForgetVoxelscopeProfile() {
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    if (m_nVoxelId >= 0 && link.WindowExists())
        link.DeleteProfile(m_nVoxelId);
    link.ForgetView(this);
    m_nVoxelId = -1;
}

} // namespace dlv
