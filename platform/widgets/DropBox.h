#pragma once
// A list box that says when its list drops down, so that a window can fill
// the list (the machine's ports) just before the operator sees it.
#include <QComboBox>

#include <functional>
#include <utility>

namespace dlv {

class DropBox : public QComboBox {
public:
    DropBox(QWidget *parent, std::function<void()> onDrop) : QComboBox(parent), m_onDrop(std::move(onDrop)) {}
    void showPopup() override {
        m_onDrop();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_onDrop;
};

} // namespace dlv
