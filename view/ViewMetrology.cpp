// The profile view's metrology sight: commands 40054 (normal variant) and
// 33216 (horn units) open the distance measurement window or close it.
#include "Delvora32View.h"

#include "MetrologySight.h"

namespace dlv {

namespace {
constexpr unsigned kMetrologySight = 40054, kMetrologyHorn = 33216;

MetrologySightMaker& Maker() {
    static MetrologySightMaker maker;
    return maker;
}
} // namespace

void SetMetrologySightMaker(MetrologySightMaker maker) { Maker() = std::move(maker); }

const CDelvora32View::Table& CDelvora32View::MetrologyCommands() {
    static const Table table = {
        {kMetrologySight, &CDelvora32View::OnMetrologySight, &CDelvora32View::OnUpdateMetrologySight},
        {kMetrologyHorn, &CDelvora32View::OnMetrologySecondMode, &CDelvora32View::OnUpdateMetrologySight},
    };
    return table;
}

void CDelvora32View::ToggleMetrologySight(bool horn, bool withPath, int trace) {
    if (m_pMetrologyDlg) {
        // The window clears the pointer itself as it goes.
        m_pMetrologyDlg->close();
        m_pMetrologyDlg = nullptr;
    } else if (Maker()) {
        m_pMetrologyDlg = Maker()(*this, horn, withPath, trace);
    }
    update();
}

void CDelvora32View::OnMetrologySight() { ToggleMetrologySight(false); }
void CDelvora32View::OnMetrologySecondMode() { ToggleMetrologySight(true); }
void CDelvora32View::OnUpdateMetrologySight(CCmdUI& ui) { ui.Enable(bool(Maker())); }

IMetrologySight* CDelvora32View::MetrologySight() const {
    return dynamic_cast<IMetrologySight*>(m_pMetrologyDlg.data());
}

} // namespace dlv
