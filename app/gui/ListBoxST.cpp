/*
 * A list widget whose rows each carry a small record: image number, flags, user data and text
 * format. The record is stored as raw bytes under one item role; setters read it, change a field
 * and write it back, and the delegate reads it to measure and paint the row. The image list is
 * shared by all rows, and its first image fixes the width of the icon column.
 */
#include "ListBoxST.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstring>

namespace dlv {
namespace {

constexpr int kRecordRole = Qt::UserRole + 7;

class LineDelegate : public QStyledItemDelegate {
public:
    explicit LineDelegate(CListBoxST* box) : QStyledItemDelegate(box), m_box(box) {}

    // The text is measured in a 4000 by 4000 box, so in practice it breaks only at its own
    // newlines. With 16 x 15 images, a text of 100 x 13 gives a width of 100 + 16 + 6 = 122 and a
    // height of max(13, 17) + 4 = 21.
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        const QFontMetrics fm(opt.font);
        const QRect text = fm.boundingRect(QRect(0, 0, 4000, 4000), Qt::TextWordWrap | Qt::TextExpandTabs,
                                           idx.data(Qt::DisplayRole).toString());
        int h = text.height();
        if (!m_box->ImageList().isEmpty())
            h = std::max(h, m_box->m_nImageCy + 2);
        return QSize(text.width() + m_box->m_nImageCx + 6, h + 4);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
        const QListWidgetItem* item = m_box->item(idx.row());
        if (!item)
            return;
        const ListBoxSTItem rec = CListBoxST::Record(item);
        const QPalette& pal = opt.palette;
        const bool selected = opt.state & QStyle::State_Selected;
        const bool focused = opt.state & QStyle::State_HasFocus;
        // A row counts as disabled by its record's flag or by Qt's own item flag, the same test as
        // in IsItemDisabled.
        const bool disabled = (rec.dwFlags & 1) || !(item->flags() & Qt::ItemIsEnabled);
        const bool icons = !m_box->ImageList().isEmpty();
        QRect icon;
        // The column is 6 wider than the image, which is drawn 3 from the left, leaving 3 on
        // either side.
        if (icons)
            icon = QRect(opt.rect.left(), opt.rect.top(), m_box->m_nImageCx + 6, m_box->m_nImageCy + 4);
        QRect area = opt.rect;
        area.setLeft(icons ? icon.right() + 1 : opt.rect.left());
        const QString text = item->text();
        // A non-zero format replaces only the left alignment; wrapping, tabs and vertical centring
        // stay.
        const int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignVCenter |
                          (rec.uFormat ? static_cast<int>(rec.uFormat) : Qt::AlignLeft);
        const QRect measured = p->fontMetrics().boundingRect(area, flags, text);
        if (icons)
            p->fillRect(icon, selected && !disabled && m_box->m_nRowSelection == 0 ? pal.highlight() : pal.base());
        QColor fg = pal.text().color();
        QBrush bg = pal.base();
        if (disabled) {
            fg = pal.color(QPalette::Disabled, QPalette::Text);
        } else if (selected) {
            bg = pal.highlight();
            fg = pal.highlightedText().color();
        }
        // Selection mode 0 highlights the icon column and the text area, 1 the text area alone, 2
        // just the rectangle of the text.
        p->fillRect(m_box->m_nRowSelection == 2 ? measured : area, bg);
        // A number outside the list, such as -1, draws no image but keeps the column, so the texts
        // stay aligned.
        if (icons && rec.nImage >= 0 && rec.nImage < m_box->ImageList().size()) {
            QImage img = m_box->ImageList().at(rec.nImage);
            if (disabled)
                img = img.convertToFormat(QImage::Format_Grayscale8);
            p->drawImage(QPoint(icon.left() + 3, icon.top() + 2), img);
        }
        p->setPen(fg);
        p->drawText(area, flags, text);
        if (focused && !disabled) {
            QRect f = m_box->m_nRowSelection == 0 ? opt.rect : m_box->m_nRowSelection == 1 ? area : measured;
            p->setPen(QPen(fg, 1, Qt::DotLine));
            // A one-pixel outline reaches one pixel past the rectangle's width and height, hence
            // the shrinking by 1.
            p->drawRect(f.adjusted(0, 0, -1, -1));
        }
    }

private:
    CListBoxST* m_box;
};

} // namespace

CListBoxST::CListBoxST(QWidget* parent) : QListWidget(parent) {
    // setItemDelegate takes no ownership; the list frees the delegate as its parent.
    setItemDelegate(new LineDelegate(this));
    setUniformItemSizes(false);
}

// Returns a copy, so a change must go back through SetRecord. A missing row, or stored bytes of
// another size, gives the default record. Because the bytes are copied as they are, the record
// must stay a plain type without owning members.
ListBoxSTItem CListBoxST::Record(const QListWidgetItem* item) {
    ListBoxSTItem r;
    if (!item)
        return r;
    const QVariant v = item->data(kRecordRole);
    if (v.isValid()) {
        const QByteArray b = v.toByteArray();
        if (b.size() == sizeof(r))
            std::memcpy(&r, b.constData(), sizeof(r));
    }
    return r;
}

void CListBoxST::SetRecord(QListWidgetItem* item, const ListBoxSTItem& rec) {
    item->setData(kRecordRole, QByteArray(reinterpret_cast<const char*>(&rec), sizeof(rec)));
}

int CListBoxST::AddString(const QString& text, int image) { return InsertString(-1, text, image); }

// An index below 0 or past the end appends: with 3 rows, both -1 and 7 become 3. The row really
// used is returned.
int CListBoxST::InsertString(int index, const QString& text, int image) {
    if (index < 0 || index > count())
        index = count();
    auto* item = new QListWidgetItem(text);
    ListBoxSTItem rec;
    rec.nImage = image;
    // Stored before insertion, so the row is complete when the list first measures it.
    SetRecord(item, rec);
    insertItem(index, item);
    return index;
}

int CListBoxST::DeleteString(int index) {
    if (index < 0 || index >= count())
        return -1;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete takeItem(index);
    return count();
}

// The new row starts with a fresh record, so the old user data and flags are lost. Replacing the
// last row works because its index then equals the count, which InsertString accepts.
void CListBoxST::ReplaceString(int index, const QString& text, int image) {
    if (DeleteString(index) >= 0)
        InsertString(index, text, image);
}

int CListBoxST::SetItemData(int index, uint32_t value) {
    QListWidgetItem* it = item(index);
    if (!it)
        return -1;
    ListBoxSTItem rec = Record(it);
    rec.dwUserData = value;
    SetRecord(it, rec);
    return 0;
}

// The wider return type keeps -1 for a missing row or record distinct from the stored value
// 0xFFFFFFFF.
int64_t CListBoxST::GetItemData(int index) const {
    const QListWidgetItem* it = item(index);
    if (!it || !it->data(kRecordRole).isValid())
        return -1;
    return Record(it).dwUserData;
}

void CListBoxST::GetItemImage(int index, int& image) const {
    const QListWidgetItem* it = item(index);
    image = it && it->data(kRecordRole).isValid() ? Record(it).nImage : -1;
}

void CListBoxST::SetItemDisabled(int index, bool disabled) {
    QListWidgetItem* it = item(index);
    if (!it)
        return;
    ListBoxSTItem rec = Record(it);
    // Only bit 0 changes; the other flags are kept.
    rec.dwFlags = disabled ? (rec.dwFlags | 1u) : (rec.dwFlags & ~1u);
    SetRecord(it, rec);
}

bool CListBoxST::IsItemDisabled(int index) const {
    const QListWidgetItem* it = item(index);
    return it && ((Record(it).dwFlags & 1) || !(it->flags() & Qt::ItemIsEnabled));
}

void CListBoxST::SetImageList(const QList<QImage>& images) {
    m_images = images;
    m_nImageCx = images.isEmpty() ? 0 : images.first().width();
    m_nImageCy = images.isEmpty() ? 0 : images.first().height();
    // Row sizes depend on the image size, so the rows are laid out again, not just repainted.
    doItemsLayout();
    viewport()->update();
}

void CListBoxST::mouseDoubleClickEvent(QMouseEvent* e) {
    const int row = indexAt(e->pos()).row();
    if (row >= 0 && IsItemDisabled(row)) {
        e->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(e);
    // Emitted last and as a plain number, since a receiver may rebuild the rows, as the event log
    // window does when its log changes.
    if (row >= 0)
        emit lineDoubleClicked(row);
}

} // namespace dlv
