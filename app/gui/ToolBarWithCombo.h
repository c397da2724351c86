#pragma once
// CToolBarWithCombo: the main toolbar, carrying the processing-script combo
// (control 234) in place of its button 234.
#include "SmartComboBox.h"

#include <QToolBar>

#include <functional>

namespace dlv {

inline constexpr int kNoScriptData = 9999;

class CToolBarWithCombo : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBarWithCombo(QWidget* parent = nullptr);
    // Creates the combo where the separator stands (150 pixels wide).
    bool CreateCombo(QAction* before);
    CSmartComboBox m_wndCombo;

    // Number of script paths of the application and the loader of one.
    std::function<int()> scriptCount;
    std::function<void(int)> loadScript;

private:
    void OnSelChange(int index);
};

} // namespace dlv
