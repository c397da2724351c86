/*
 * Keeps tip texts by id and shows one at the last tracked position, so TrackPosition has to come
 * before TrackActivate.
 */
#include "ToolTipCtrlEx.h"

#include <QToolTip>

namespace dlv {

void CToolTipCtrlEx::AddTool(const QString& text, unsigned id, unsigned) { m_tools[id] = text; }

void CToolTipCtrlEx::UpdateTipText(const QString& text, unsigned id) {
    // Assigning through [] would add an unknown id.
    if (m_tools.contains(id))
        m_tools[id] = text;
}

void CToolTipCtrlEx::TrackPosition(int x, int y) { m_pos = QPoint(x, y); }

void CToolTipCtrlEx::TrackActivate(bool show, unsigned id) {
    if (show && m_tools.contains(id))
        QToolTip::showText(m_pos, m_tools.value(id), m_pOwner);
    else
        QToolTip::hideText();
}

} // namespace dlv
