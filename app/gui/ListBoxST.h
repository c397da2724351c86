#pragma once
// CListBoxST: a list with an icon in front of each line and lines that can
// be disabled. Each line owns a small record with the caller's 32-bit item
// data, its image and its flags.
#include <QListWidget>

#include <cstdint>

class QImage;

namespace dlv {

struct ListBoxSTItem {
    uint32_t dwUserData = 0;
    uint32_t dwReserved = 0;
    int32_t nImage = -1;
    uint32_t uFormat = 0; // alignment of the line's text, 0 left
    uint32_t dwFlags = 0; // bit 0 disabled
};
static_assert(sizeof(ListBoxSTItem) == 20);

class CListBoxST : public QListWidget {
    Q_OBJECT
public:
    explicit CListBoxST(QWidget* parent = nullptr);

    int AddString(const QString& text, int image = -1);
    int InsertString(int index, const QString& text, int image = -1);
    int DeleteString(int index);
    void ReplaceString(int index, const QString& text, int image = -1);
    int SetItemData(int index, uint32_t value);
    // -1 for an invalid line or a line without record.
    int64_t GetItemData(int index) const;
    void GetItemImage(int index, int& image) const;
    void SetItemDisabled(int index, bool disabled);
    bool IsItemDisabled(int index) const;
    // Icons of the lines; an empty list means none.
    void SetImageList(const QList<QImage>& images);
    const QList<QImage>& ImageList() const { return m_images; }
    void ResetContent() { clear(); }
    // 0 selection covers the whole line, 1 the text area, 2 the text only.
    int m_nRowSelection = 0;
    int m_nImageCx = 0, m_nImageCy = 0;

    static ListBoxSTItem Record(const QListWidgetItem* item);

signals:
    // A double click on an enabled line (disabled lines swallow it).
    void lineDoubleClicked(int index);

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    static void SetRecord(QListWidgetItem* item, const ListBoxSTItem& rec);
    QList<QImage> m_images;
};

} // namespace dlv
