#pragma once
// CReportCtrl: a table of rows with per-cell text and background colours,
// check boxes in the first column, in-place cell editing and sorting by a
// clicked column with a comparison that knows numbers and dates. Column 3
// is edited with a colour chooser. Rows are addressed by their visible index.
#include <QColor>
#include <QTableWidget>

#include <functional>
#include <vector>

class QLineEdit;

namespace dlv {

class CReportCtrl : public QTableWidget {
    Q_OBJECT
public:
    // Row state bits; kAll stands for every row in a filter.
    enum : int {
        kAll = 0x01,
        kSelected = 0x02,
        kUnselected = 0x04,
        kChecked = 0x08,
        kUnchecked = 0x10,
        kFocused = 0x20,
        kUnfocused = 0x40,
    };
    // The column edited with a colour chooser instead of a text box.
    static constexpr int kColourColumn = 3;

    explicit CReportCtrl(QWidget* parent = nullptr);

    // "name, width[, align]" parts separated by ";": width 100 when missing,
    // align 1 centred, 2 right. Removes every row and column first; true
    // when a column was added.
    bool SetColumns(const QString& columns);
    int InsertRow(int index, const QString& text);
    bool SetCellText(int row, int column, const QString& text);
    bool SetCellText(int row, int column, int value);
    // decimals < 0: as many as needed, without trailing zeros.
    bool SetCellText(int row, int column, double value, int decimals);
    QString GetCellText(int row, int column) const;
    // A row or column outside the table means all of them; an invalid colour
    // is the system default.
    void SetCellTextColor(int row, int column, const QColor& colour, bool redraw = true);
    void SetCellBkColor(int row, int column, const QColor& colour, bool redraw = true);
    // The shown colours; invalid for a cell outside the table.
    QColor GetCellTextColor(int row, int column) const;
    QColor GetCellBkColor(int row, int column) const;
    void SetRowData(int row, quint32 value);
    quint32 GetRowData(int row) const;

    void ShowGridLines(bool on) { setShowGrid(on); }
    // 0 no check boxes, 1 check boxes, 2 at most one row ticked, 3 boxes
    // that clicks do not change.
    void SetCheckMode(int mode);
    int CheckMode() const { return m_nCheckMode; }
    void EnableEditing(bool on);

    void SortByColumn(int column, bool ascending);
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bSortAscending; }
    // < 0, 0, > 0: hexadecimal, then decimal (a trailing "%" allowed), then
    // dates of the user's locale, then plain case-sensitive text.
    static int CompareCells(const QString& a, const QString& b);

    bool BeginCellEdit(int row, int column);
    // keep: a changed text goes into the cell; true when it changed.
    bool EndCellEdit(bool keep);
    int EditRow() const { return m_nEditRow; }
    int EditColumn() const { return m_nEditColumn; }
    QLineEdit* EditBox() const { return m_pEdit; }

    int DeleteRowsByState(int filter);
    // states: any of kSelected .. kUnfocused; returns the rows touched.
    int ApplyToRows(int filter, int states);
    void ApplyRowState(int row, int states);
    int GetRowState(int row) const;
    int CountRows(int filter) const;

    // The colour chooser of column 3: true with the chosen colour, false when
    // cancelled. Tests replace it.
    static std::function<bool(QColor& colour, QWidget* parent)> s_chooseColour;

signals:
    // A click changed a row's check box (button is the Qt mouse button).
    void rowChecked(int row, int button);
    void sorted(int column, bool ascending);
    // An edit changed a cell's text.
    void cellEdited(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetCellColour(int row, int column, int role, const QColor& colour, bool redraw);
    bool Matches(int row, int filter) const;
    void ResetSort();
    void MakeRowItems(int row);
    QTableWidgetItem* Cell(int row, int column) const;
    bool IsChecked(int row) const;
    void SetChecked(int row, bool on);
    void UntickOthers(int row);
    void SelectOnly(int row, int column);
    void OnRelease(QMouseEvent* e);

    int m_nEditRow = -1, m_nEditColumn = -1;
    QLineEdit* m_pEdit = nullptr;
    bool m_bEditable = false;
    int m_nCheckMode = 1;
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;
    std::vector<Qt::Alignment> m_columnAlign;

    // What a press saw, for the release that completes the click.
    int m_nPressRow = -1, m_nPressColumn = -1;
    bool m_bPressChecked = false, m_bPressWasEditing = false, m_bPressSelectedFocused = false;
};

} // namespace dlv
