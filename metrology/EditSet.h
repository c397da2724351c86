#pragma once
// CEditSet: the modal template editor. The caller sets the template path and
// at most one mode; every limit is written to the file as soon as its edit
// loses the focus. "Закрыть" ends the dialog with OK.
#include "TestTemplate.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;

namespace dlv {

class CEditSet : public QDialog {
    Q_OBJECT
public:
    explicit CEditSet(QWidget* parent = nullptr);

    std::string m_strTemplatePath;
    bool m_bModeKVT = false, m_bModeTMD = false, m_bModeTDL = false;

    int exec() override;

    void OnChooseTemplate();
    void OnSelectParameter();
    void OnMinChanged();
    void OnMaxChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnInitDialog();
    void ChooseTemplate();
    void WriteLimit(QLineEdit* edit, const char* key);
    metrology::TemplateMode Mode() const;

    QComboBox* m_pParams = nullptr;
    QLineEdit* m_pPath = nullptr;
    QLineEdit* m_pMin = nullptr;
    QLineEdit* m_pMax = nullptr;
};

} // namespace dlv
