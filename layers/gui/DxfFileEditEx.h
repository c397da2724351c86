#pragma once
#include <QSpinBox>
#include <string>

namespace dlv {

// An integer edit with an up-down control that warns, in a balloon at the
// caret, when the typed value leaves its range; the value is the up-down's
// position, always within the range.
class CDxfFileEditEx : public QSpinBox {
    Q_OBJECT
public:
    explicit CDxfFileEditEx(QWidget* parent);
    void SetRange(int min, int max);
    bool IsInRange(const QString& text) const;
    bool TipShown() const { return m_tipShown; }

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void ShowRangeTip(bool show) const;
    mutable bool m_tipShown = false;
};

} // namespace dlv
