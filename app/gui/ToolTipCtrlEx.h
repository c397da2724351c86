#pragma once
// CToolTipCtrlEx: tooltips by tool id that the owner positions and shows
// itself (tracking tooltips).
#include <QMap>
#include <QPoint>
#include <QString>

class QWidget;

namespace dlv {

class CToolTipCtrlEx {
public:
    explicit CToolTipCtrlEx(QWidget* owner) : m_pOwner(owner) {}
    void AddTool(const QString& text, unsigned id, unsigned flags = 0);
    void UpdateTipText(const QString& text, unsigned id);
    void TrackPosition(int x, int y);
    void TrackActivate(bool show, unsigned id);
    QString Text(unsigned id) const { return m_tools.value(id); }

private:
    QWidget* m_pOwner;
    QMap<unsigned, QString> m_tools;
    QPoint m_pos;
};

} // namespace dlv
