#pragma once
// CKeypadHelpDlg (195 "Кнопки пульта"): what each of the five keys of the
// radar's remote keypad does now. Modeless, deletes itself when closed. Its
// fields change only through KeypadHintEvent, which any thread may post.
#include <QDialog>
#include <QEvent>

class QLineEdit;

namespace dlv {

// Message 1134: the text of string stringId into field 1 to 5.
class KeypadHintEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1134);
    KeypadHintEvent(unsigned stringId, int field) : QEvent(kType), m_nStringId(stringId), m_nField(field) {}
    unsigned m_nStringId;
    int m_nField;
};

class CKeypadHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeypadHelpDlg(QWidget *owner);

    // Field 1 to 5 (edits 1405, 1410, 1415, 1269, 1270); null for any other number.
    QLineEdit *Field(int field) const;

protected:
    bool event(QEvent *e) override;

private:
    QLineEdit *m_pFields[5] = {};
    int m_nTemplateId = 195;
};

} // namespace dlv
