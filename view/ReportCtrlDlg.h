#pragma once
// CReportCtrlDlg: the marks of one profile as a table, one row per marked
// trace (trace, distance, depth, colour, text). OK writes the table back as
// the profile's new set of marks; "Export" writes it and has the owner
// export the marks table; Cancel changes nothing.
#include <QDialog>

#include <cstdint>

namespace dlv {

class CCmdTarget;
class CF4Profile;
class CReportCtrl;

class CReportCtrlDlg : public QDialog {
    Q_OBJECT
public:
    // owner: the view that opened the window, asked for its marks-table
    // export; may be null.
    explicit CReportCtrlDlg(QWidget* parent, CCmdTarget* owner = nullptr);

    // Fills the table from m_pProfile; nothing without a profile.
    void OnInitDialog();
    // Writes the table into the profile: rows in their order, text marks
    // numbered from 2; a row whose trace is not in the profile is skipped.
    void WriteMarks();
    // The profile was written (by OK or "Export").
    bool Wrote() const { return m_bWrote; }

    // Runs the window over profile for an opener whose undo step is taken;
    // true when the profile was written.
    static bool Run(CF4Profile& profile, QWidget* parent, CCmdTarget* owner);

    CReportCtrl* m_list = nullptr;
    CF4Profile* m_pProfile = nullptr; // borrowed
    CCmdTarget* m_pOwner = nullptr;   // borrowed

private:
    void OnItemChanged(int row, int column);
    // The row shows trace t with no depth, in red.
    void SetRowToTrace(int row, int t);
    double PositionM(int t) const;
    void OnOK();

    bool m_bWrote = false;
};

} // namespace dlv
