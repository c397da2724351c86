#pragma once
// Small windows of the application's Help commands: the change list and the About box.
#include <QDialog>

#include <vector>

class QLabel;

namespace dlv {
class CHyperLink;
}
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QCheckBox;

namespace dlv {

// The change list: "history.txt" of the program folder, UTF-16LE, shown as it is.
class CHistory : public QDialog {
    Q_OBJECT
public:
    explicit CHistory(QWidget* parent = nullptr);
    QPlainTextEdit* m_editText; // 1413

private:
    void OnInitDialog();
};

// The About box: icon, version, build time and the maker's three links.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QLabel* m_version;
    QLineEdit* m_buildTime;
    std::vector<CHyperLink*> m_links;
};

// The processing options of a profile document (dialog 153).

} // namespace dlv
