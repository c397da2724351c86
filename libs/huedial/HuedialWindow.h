#pragma once
// The window of the palette setup library and the list of stored sets.
#include "ColorSet.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <vector>

class QRadioButton;
class QScrollBar;

#include "Huedial.h"

namespace dlv {

struct HuedialSet {
    std::string name; // file name
    ColorSetKeys keys;
    QRadioButton* button = nullptr;
};

struct HuedialState {
    std::vector<uint32_t> palette; // the library's copy of the host's palette
    HuedialAppliedCallback applied = nullptr;
    bool applyToAll = false;
    std::vector<HuedialSet> sets;
    int selected = -1;
    int offset = 0, first = 0, rows = 0;
};

// Folders listed: the "folder" lines of Huedial.ini in dir, or the two
// default folders. Relative to dir.
std::vector<std::string> HuedialFolders(const std::string& dir);

class HuedialList;

class HuedialWindow : public QDialog {
    Q_OBJECT
public:
    HuedialWindow(HuedialState* state, const std::string& libraryDir);
    ~HuedialWindow() override;

    void OnLoad();
    void OnSave();
    void OnGrey();
    void OnApply(bool all);
    void OnCancel();
    HuedialList* List() const { return m_list; }
    // Set j was chosen in the list.
    void ChooseSet(int j);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void reject() override { OnCancel(); }

private:
    HuedialState* m_state;
    HuedialList* m_list = nullptr;
};

class HuedialList : public QWidget {
    Q_OBJECT
public:
    HuedialList(HuedialState* state, HuedialWindow* owner, const std::string& libraryDir);
    void OnScroll(int p);
    QScrollBar* ScrollBar() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Scan(const std::string& folder);
    HuedialState* m_state;
    HuedialWindow* m_owner;
    QScrollBar* m_scroll = nullptr;
};

} // namespace dlv
