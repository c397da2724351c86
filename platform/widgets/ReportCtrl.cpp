/*
 * Keeps a table whose rows can be coloured, ticked, edited in place and sorted. SetColumns must
 * come first, because InsertRow refuses rows while there are no columns; InsertRow then gives each
 * cell of the row an item, on which the colour, tick and data methods work. One line edit serves
 * every cell, with m_nEditRow at -1 while it is closed, and methods that change or move rows close
 * it first. A mouse press records the row's state before the base class acts, and the release
 * compares against it to tell a tick from a click that starts editing.
 */
#include "ReportCtrl.h"

#include <QColorDialog>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace dlv {

std::function<bool(QColor&, QWidget*)> CReportCtrl::s_chooseColour = [](QColor& colour, QWidget* parent) {
    const QColor c = QColorDialog::getColor(colour, parent);
    if (!c.isValid())
        return false;
    colour = c;
    return true;
};

CReportCtrl::CReportCtrl(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing is ours: the box over the cell, with its own keys.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // A child of the viewport, so the rectangle visualRect gives for a cell can be used directly
    // as the box's geometry.
    m_pEdit = new QLineEdit(viewport());
    m_pEdit->setObjectName(QStringLiteral("cellEdit"));
    m_pEdit->hide();
    m_pEdit->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A second click on the column sorted ascending turns it descending; any other click sorts
        // ascending. After ResetSort the column is -1, so the next click starts ascending again.
        SortByColumn(column, !(column == m_nSortColumn && m_bSortAscending));
    });
}

bool CReportCtrl::SetColumns(const QString& columns) {
    // The edited cell is about to go, so its text is dropped rather than stored.
    EndCellEdit(false);
    setRowCount(0);
    setColumnCount(0);
    m_columnAlign.clear();
    ResetSort();
    for (const QString& part : columns.split(';')) {
        if (part.trimmed().isEmpty())
            continue;
        const QStringList f = part.split(',');
        bool ok = false;
        // ok stays false for a missing width and becomes false for an unreadable one, so both get
        // 100: "Name, 120, 2;Value" gives a right-aligned column 120 wide and a left-aligned one
        // 100 wide.
        int width = f.size() > 1 ? f[1].trimmed().toInt(&ok) : 0;
        if (!ok)
            width = 100;
        const int a = f.size() > 2 ? f[2].trimmed().toInt() : 0;
        const Qt::Alignment align = a == 1 ? Qt::AlignHCenter : a == 2 ? Qt::AlignRight : Qt::AlignLeft;
        const int c = columnCount();
        setColumnCount(c + 1);
        auto* h = new QTableWidgetItem(f[0].trimmed());
        h->setTextAlignment(align | Qt::AlignVCenter);
        setHorizontalHeaderItem(c, h);
        setColumnWidth(c, width);
        // One entry per column, in column order: MakeRowItems and BeginCellEdit index this by
        // column without a check.
        m_columnAlign.push_back(align);
    }
    return columnCount() > 0;
}

QTableWidgetItem* CReportCtrl::Cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return item(row, column);
}

void CReportCtrl::MakeRowItems(int row) {
    for (int c = 0; c < columnCount(); ++c) {
        if (item(row, c))
            continue;
        auto* it = new QTableWidgetItem;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (c == 0 && m_nCheckMode != 0) {
            // Mode 3 still shows the box, but without this flag clicks cannot change it;
            // SetChecked can.
            if (m_nCheckMode != 3)
                f |= Qt::ItemIsUserCheckable;
            it->setCheckState(Qt::Unchecked);
        }
        it->setFlags(f);
        it->setTextAlignment(m_columnAlign[size_t(c)] | Qt::AlignVCenter);
        setItem(row, c, it);
    }
}

// Forgets the sort mark without moving a row; called when a change may have broken the order.
void CReportCtrl::ResetSort() {
    m_nSortColumn = -1;
    m_bSortAscending = true;
}

int CReportCtrl::InsertRow(int index, const QString& text) {
    // Must come before the insertion, which would shift rows and leave m_nEditRow pointing at a
    // different one.
    EndCellEdit(true);
    ResetSort();
    if (columnCount() == 0)
        return -1;
    // A negative index inserts at the top and one past the end appends, so the index returned can
    // differ from the one passed.
    index = std::clamp(index, 0, rowCount());
    insertRow(index);
    MakeRowItems(index);
    item(index, 0)->setText(text);
    return index;
}

bool CReportCtrl::SetCellText(int row, int column, const QString& text) {
    EndCellEdit(true);
    ResetSort();
    QTableWidgetItem* it = Cell(row, column);
    if (!it)
        return false;
    it->setText(text);
    return true;
}

bool CReportCtrl::SetCellText(int row, int column, int value) { return SetCellText(row, column, QString::number(value)); }

bool CReportCtrl::SetCellText(int row, int column, double value, int decimals) {
    if (decimals >= 0)
        return SetCellText(row, column, QString::number(value, 'f', decimals));
    // Six decimals put a point into every finite number, which stops the loop before it reaches
    // the whole part: 100 becomes "100.000000", then "100.", then "100", and 2.5 ends as "2.5".
    QString s = QString::number(value, 'f', 6);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return SetCellText(row, column, s);
}

QString CReportCtrl::GetCellText(int row, int column) const {
    const QTableWidgetItem* it = Cell(row, column);
    return it ? it->text() : QString();
}

namespace {

void SetRole(QTableWidgetItem* it, int role, const QColor& c) {
    if (c.isValid())
        it->setData(role, QBrush(c));
    else
        it->setData(role, QVariant());
}

} // namespace

void CReportCtrl::SetCellColour(int row, int column, int role, const QColor& colour, bool redraw) {
    // Row -1 with column 2 colours all of column 2, and -1 for both colours the whole table.
    // SetRole uses each item unchecked, so the addressed cells must have the items InsertRow
    // makes.
    const bool allRows = row < 0 || row >= rowCount(), allColumns = column < 0 || column >= columnCount();
    for (int r = allRows ? 0 : row; r < (allRows ? rowCount() : row + 1); ++r)
        for (int c = allColumns ? 0 : column; c < (allColumns ? columnCount() : column + 1); ++c)
            SetRole(item(r, c), role, colour);
    if (redraw)
        viewport()->repaint();
}

void CReportCtrl::SetCellTextColor(int row, int column, const QColor& colour, bool redraw) {
    SetCellColour(row, column, Qt::ForegroundRole, colour, redraw);
}

void CReportCtrl::SetCellBkColor(int row, int column, const QColor& colour, bool redraw) {
    SetCellColour(row, column, Qt::BackgroundRole, colour, redraw);
}

QColor CReportCtrl::GetCellTextColor(int row, int column) const {
    const QTableWidgetItem* it = Cell(row, column);
    if (!it)
        return {};
    const QVariant v = it->data(Qt::ForegroundRole);
    return v.isValid() ? v.value<QBrush>().color() : palette().color(QPalette::Text);
}

QColor CReportCtrl::GetCellBkColor(int row, int column) const {
    const QTableWidgetItem* it = Cell(row, column);
    if (!it)
        return {};
    const QVariant v = it->data(Qt::BackgroundRole);
    return v.isValid() ? v.value<QBrush>().color() : palette().color(QPalette::Base);
}

void CReportCtrl::SetRowData(int row, quint32 value) {
    // Kept in the first column's item, so the value travels with its row when sorting moves the
    // items.
    if (QTableWidgetItem* it = Cell(row, 0))
        it->setData(Qt::UserRole, value);
}

quint32 CReportCtrl::GetRowData(int row) const {
    const QTableWidgetItem* it = Cell(row, 0);
    // 0 stands both for a row outside the table and for a row with no value set.
    return it ? it->data(Qt::UserRole).toUInt() : 0;
}

bool CReportCtrl::IsChecked(int row) const {
    const QTableWidgetItem* it = Cell(row, 0);
    return it && m_nCheckMode != 0 && it->checkState() == Qt::Checked;
}

void CReportCtrl::SetChecked(int row, bool on) {
    if (QTableWidgetItem* it = Cell(row, 0); it && m_nCheckMode != 0)
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void CReportCtrl::UntickOthers(int row) {
    for (int r = 0; r < rowCount(); ++r)
        if (r != row && IsChecked(r))
            SetChecked(r, false);
}

void CReportCtrl::SetCheckMode(int mode) {
    m_nCheckMode = mode;
    EndCellEdit(true);
    bool ticked = false;
    for (int r = 0; r < rowCount(); ++r) {
        QTableWidgetItem* it = item(r, 0);
        if (!it)
            continue;
        Qt::ItemFlags f = it->flags() & ~Qt::ItemIsUserCheckable;
        if (mode == 0) {
            it->setData(Qt::CheckStateRole, QVariant());
        } else {
            if (mode != 3)
                f |= Qt::ItemIsUserCheckable;
            // Reads the role itself because m_nCheckMode already holds the new mode; an item
            // without a box reads as 0, unticked. For mode 2 the topmost ticked row wins: with
            // rows 1 and 4 ticked, row 1 stays ticked and row 4 is cleared.
            const bool on = it->data(Qt::CheckStateRole).toInt() == Qt::Checked && !(mode == 2 && ticked);
            ticked = ticked || on;
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
        it->setFlags(f);
    }
}

void CReportCtrl::EnableEditing(bool on) {
    m_bEditable = on;
    if (!on)
        EndCellEdit(true);
}

// ---- rows by state ----

int CReportCtrl::GetRowState(int row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    // A valid row gets one bit from each pair, never 0: selected, unticked and without focus is
    // 0x02 + 0x10 + 0x40 = 0x52.
    int s = selectionModel()->isRowSelected(row, QModelIndex()) ? kSelected : kUnselected;
    s |= IsChecked(row) ? kChecked : kUnchecked;
    s |= currentRow() == row ? kFocused : kUnfocused;
    return s;
}

// Every bit of the filter must be present: kSelected | kUnchecked (0x12) matches a state of 0x52.
// A filter of 0 matches each row, and both bits of one pair match none.
bool CReportCtrl::Matches(int row, int filter) const { return (filter & kAll) || (GetRowState(row) & filter) == filter; }

int CReportCtrl::CountRows(int filter) const {
    int n = 0;
    for (int r = 0; r < rowCount(); ++r)
        n += Matches(r, filter);
    return n;
}

int CReportCtrl::DeleteRowsByState(int filter) {
    EndCellEdit(false);
    setUpdatesEnabled(false);
    int n = 0;
    // From the bottom up, so a removal does not shift the rows still to be tested. The remaining
    // rows keep their order, so the sort mark stays.
    for (int r = rowCount() - 1; r >= 0; --r)
        if (Matches(r, filter)) {
            removeRow(r);
            ++n;
        }
    setUpdatesEnabled(true);
    return n;
}

void CReportCtrl::ApplyRowState(int row, int states) {
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex i = model()->index(row, 0);
    const auto rows = QItemSelectionModel::Rows;
    // The bits are applied in this order, so when both of a pair are given the second wins:
    // kSelected | kUnselected leaves the row unselected.
    if (states & kSelected)
        selectionModel()->select(i, QItemSelectionModel::Select | rows);
    if (states & kUnselected)
        selectionModel()->select(i, QItemSelectionModel::Deselect | rows);
    if (states & kChecked) {
        SetChecked(row, true);
        if (m_nCheckMode == 2)
            UntickOthers(row);
    }
    if (states & kUnchecked)
        SetChecked(row, false);
    // NoUpdate moves the focus and leaves the selection as it is.
    if (states & kFocused)
        selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    if ((states & kUnfocused) && currentRow() == row)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int CReportCtrl::ApplyToRows(int filter, int states) {
    // The matches are collected before any row changes, because applying a state can alter other
    // rows. In mode 2, ticking three unticked rows returns 3 but leaves just the last one ticked.
    std::vector<int> rows;
    for (int r = 0; r < rowCount(); ++r)
        if (Matches(r, filter))
            rows.push_back(r);
    for (int r : rows)
        ApplyRowState(r, states);
    return int(rows.size());
}

void CReportCtrl::SelectOnly(int row, int column) {
    setCurrentCell(row, std::max(column, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// ---- sorting ----

namespace {

// Accepts bare ASCII hex digits, so a sign, a "0x" prefix or a point fails, as does a value too
// large for 64 bits. Plain whole numbers pass too and keep their order when read as hex.
bool HexValue(const QString& s, quint64& v) {
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!(c.isDigit() && c.unicode() < 128) && !(c.toLower() >= 'a' && c.toLower() <= 'f'))
            return false;
    bool ok = false;
    v = s.toULongLong(&ok, 16);
    return ok;
}

bool DecimalValue(QString s, double& v) {
    if (s.endsWith('%'))
        s.chop(1);
    // Neither exponents nor group separators pass, and the decimal mark is a point whatever the
    // user's locale, which is why the C locale converts it below.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!number.match(s).hasMatch())
        return false;
    v = QLocale::c().toDouble(s);
    return true;
}

// Tries the short format before the long one, and date with time before date alone; a date alone
// counts as midnight. The result is invalid when nothing fits.
QDateTime DateValue(const QString& s) {
    const QLocale loc;
    for (auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
        QDateTime t = loc.toDateTime(s, f);
        if (t.isValid())
            return t;
        const QDate d = loc.toDate(s, f);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return {};
}

template <class T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

} // namespace

// A kind is used when both texts parse as it, else the next is tried. "9" and "10" compare as hex,
// 9 < 16; "2.5" and "10" fail there on the point and compare as decimals. "item 10" and "item 9"
// fall through to text, where "item 10" comes first because '1' < '9'.
int CReportCtrl::CompareCells(const QString& a, const QString& b) {
    quint64 ha = 0, hb = 0;
    if (HexValue(a, ha) && HexValue(b, hb))
        return Order(ha, hb);
    double da = 0, db = 0;
    if (!a.isEmpty() && !b.isEmpty() && DecimalValue(a, da) && DecimalValue(b, db))
        return Order(da, db);
    const QDateTime ta = DateValue(a), tb = DateValue(b);
    if (ta.isValid() && tb.isValid())
        return Order(ta, tb);
    return Order(a, b);
}

void CReportCtrl::SortByColumn(int column, bool ascending) {
    // Before the sort mark is set, since storing an edit calls ResetSort. A header that is not
    // clickable blocks calls from code as well as clicks.
    EndCellEdit(true);
    if (column < 0 || column >= columnCount() || !horizontalHeader()->sectionsClickable())
        return;
    m_nSortColumn = column;
    m_bSortAscending = ascending;
    const int n = rowCount(), cols = columnCount();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::vector<QString> keys(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        keys[size_t(r)] = GetCellText(r, column);
    // order[r] is the old row that ends up at r: keys "3", "1", "2" ascending give 1, 2, 0. The
    // strict comparisons keep equal rows in their former order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const int c = CompareCells(keys[size_t(x)], keys[size_t(y)]);
        return ascending ? c < 0 : c > 0;
    });
    // The items move with their colours, check marks and data; selection
    // and focus follow their rows.
    std::vector<std::vector<QTableWidgetItem*>> items(static_cast<size_t>(n), std::vector<QTableWidgetItem*>(static_cast<size_t>(cols)));
    std::vector<bool> selected(static_cast<size_t>(n));
    const int current = currentRow();
    for (int r = 0; r < n; ++r) {
        selected[size_t(r)] = selectionModel()->isRowSelected(r, QModelIndex());
        // takeItem passes ownership to the vector and empties the cell; setItem below hands it
        // back. Every item has to be out first, because setItem deletes an item it finds in the
        // cell.
        for (int c = 0; c < cols; ++c)
            items[size_t(r)][size_t(c)] = takeItem(r, c);
    }
    clearSelection();
    int newCurrent = -1;
    for (int r = 0; r < n; ++r) {
        const int from = order[size_t(r)];
        for (int c = 0; c < cols; ++c)
            setItem(r, c, items[size_t(from)][size_t(c)]);
        if (from == current)
            newCurrent = r;
    }
    // Set before the selection is restored, and with NoUpdate so it selects nothing itself. The
    // focus lands in the first column, whichever one had it.
    if (newCurrent >= 0)
        selectionModel()->setCurrentIndex(model()->index(newCurrent, 0), QItemSelectionModel::NoUpdate);
    for (int r = 0; r < n; ++r)
        if (selected[size_t(order[size_t(r)])])
            selectionModel()->select(model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    emit sorted(column, ascending);
}

// ---- editing ----

bool CReportCtrl::BeginCellEdit(int row, int column) {
    if (!m_bEditable || !Cell(row, column))
        return false;
    // Asking again for the cell being edited must not reload the box, or the typed text would be
    // lost.
    if (row == m_nEditRow && column == m_nEditColumn)
        return true;
    EndCellEdit(true);
    SelectOnly(row, column);
    if (column == kColourColumn) {
        // The chooser starts from the shown background. A chosen colour is applied without setting
        // m_nEditRow, so there is no open edit to end afterwards.
        QColor c = GetCellBkColor(row, column);
        if (s_chooseColour && s_chooseColour(c, this)) {
            SetCellBkColor(row, column, c, true);
            return true;
        }
    }
    const Qt::Alignment align = m_columnAlign[size_t(column)];
    m_pEdit->setAlignment(align | Qt::AlignVCenter);
    m_pEdit->setFont(font());
    m_pEdit->setGeometry(visualRect(model()->index(row, column)));
    m_pEdit->setText(GetCellText(row, column));
    m_pEdit->selectAll();
    m_nEditRow = row;
    m_nEditColumn = column;
    m_pEdit->show();
    m_pEdit->setFocus();
    return true;
}

bool CReportCtrl::EndCellEdit(bool keep) {
    if (m_nEditRow < 0)
        return false;
    const int row = m_nEditRow, column = m_nEditColumn;
    const QString text = m_pEdit->text();
    // Cleared before the box is hidden and signals go out, so a nested call finds no open edit and
    // returns at once.
    m_nEditRow = m_nEditColumn = -1;
    const bool hadFocus = m_pEdit->hasFocus();
    m_pEdit->hide();
    if (hadFocus)
        setFocus();
    QTableWidgetItem* it = Cell(row, column);
    // Unchanged text counts as no edit: no signal is sent and the sort mark survives.
    if (!keep || !it || it->text() == text)
        return false;
    it->setText(text);
    ResetSort();
    emit cellEdited(row, column);
    return true;
}

bool CReportCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_pEdit || event->type() != QEvent::KeyPress || m_nEditRow < 0 || !m_bEditable)
        return QTableWidget::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Copied because EndCellEdit resets both members to -1 before the next cell is worked out.
    const int row = m_nEditRow, column = m_nEditColumn;
    switch (k->key()) {
    case Qt::Key_Tab:
        EndCellEdit(true);
        // Wraps within the same row: with four columns, Tab in column 3 goes to column 0.
        BeginCellEdit(row, column + 1 < columnCount() ? column + 1 : 0);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndCellEdit(true);
        return true;
    case Qt::Key_Escape:
        EndCellEdit(false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int to = row + (k->key() == Qt::Key_Up ? -1 : 1);
        // At the first or last row the edit stays open and the key goes to the table's own
        // handling instead of the box.
        if (to < 0 || to >= rowCount()) {
            QTableWidget::keyPressEvent(k);
            return true;
        }
        EndCellEdit(true);
        BeginCellEdit(to, column);
        scrollToItem(item(to, column));
        return true;
    }
    default:
        return QTableWidget::eventFilter(watched, event);
    }
}

void CReportCtrl::keyPressEvent(QKeyEvent* e) {
    // A space never ticks a row from the keyboard.
    if (e->key() == Qt::Key_Space && m_nEditRow < 0) {
        e->accept();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

// ---- clicks ----

void CReportCtrl::mousePressEvent(QMouseEvent* e) {
    // Everything here is recorded before the base class handles the press, since that can move the
    // selection and focus. A press outside the cells gives -1, which OnRelease ignores.
    const QModelIndex i = indexAt(e->position().toPoint());
    m_nPressRow = i.isValid() ? i.row() : -1;
    m_nPressColumn = i.isValid() ? i.column() : -1;
    // Has to be read before EndCellEdit clears m_nEditRow; otherwise the click that closes an edit
    // could open another.
    m_bPressWasEditing = m_nEditRow >= 0;
    EndCellEdit(true);
    m_bPressChecked = IsChecked(m_nPressRow);
    // Requiring the row to be selected and focused beforehand makes the first click choose the row
    // and a later one edit it.
    m_bPressSelectedFocused = m_nPressRow >= 0 && selectionModel()->isRowSelected(m_nPressRow, QModelIndex()) &&
                              currentRow() == m_nPressRow;
    QTableWidget::mousePressEvent(e);
}

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    EndCellEdit(true);
    QTableWidget::mouseDoubleClickEvent(e);
}

void CReportCtrl::mouseReleaseEvent(QMouseEvent* e) {
    // The base class goes first because it is what changes the tick; OnRelease then compares the
    // result with the state seen at the press.
    QTableWidget::mouseReleaseEvent(e);
    OnRelease(e);
}

void CReportCtrl::OnRelease(QMouseEvent* e) {
    const int row = m_nPressRow;
    // Each press is used once. A double click does not set it again, so the release that ends it
    // starts no edit.
    m_nPressRow = -1;
    if (row < 0 || row >= rowCount())
        return;
    // A changed tick means the click hit the check box, so it is handled here and does not go on
    // to open the cell for editing.
    if (IsChecked(row) != m_bPressChecked) {
        if (m_nCheckMode == 2 && IsChecked(row))
            UntickOthers(row);
        if (m_nCheckMode == 1 || m_nCheckMode == 2) {
            SelectOnly(row, m_nPressColumn);
            emit rowChecked(row, int(e->button()));
        }
        return;
    }
    if (e->button() == Qt::LeftButton && !m_bPressWasEditing && m_bEditable && m_bPressSelectedFocused)
        BeginCellEdit(row, m_nPressColumn);
}

} // namespace dlv
