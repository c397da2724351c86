/*
 * Hosts the script combo in the toolbar and turns a user's pick into a loadScript call through the
 * owner's callbacks.
 */
#include "ToolBarWithCombo.h"

#include <algorithm>

namespace dlv {

CToolBarWithCombo::CToolBarWithCombo(QWidget* parent) : QToolBar(parent) {
    m_wndCombo.setObjectName("scriptCombo234");
}

bool CToolBarWithCombo::CreateCombo(QAction* before) {
    m_wndCombo.setFixedWidth(150);
    // Fits the rows into about 200 pixels: a font height of 12 gives 200 / 14 = 14 rows.
    m_wndCombo.setMaxVisibleItems(std::max(1, 200 / std::max(1, m_wndCombo.fontMetrics().height() + 2)));
    QAction* a = before ? insertWidget(before, &m_wndCombo) : addWidget(&m_wndCombo);
    if (!a)
        return false;
    connect(&m_wndCombo, qOverload<int>(&QComboBox::activated), this, &CToolBarWithCombo::OnSelChange);
    return true;
}

void CToolBarWithCombo::OnSelChange(int index) {
    if (index < 0)
        return;
    // An item without data reads as 0 here and so selects script 0.
    const int data = m_wndCombo.itemData(index).toInt();
    const int n = scriptCount ? scriptCount() : 0;
    if (data >= 0 && data < n && loadScript)
        loadScript(data);
}

} // namespace dlv
