#pragma once
// CEquipmentTestWindow: the shell of the equipment tests on a recorded
// profile. It owns the modeless window's life, the template list with its
// parameter list and limits, the template editor, the left column of
// buttons, and the control helpers; the tests add their measurement and
// result fields.
#include "MetrologyMath.h"
#include "TestTemplate.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;

namespace dlv {

class CDelvora32Doc;

class CEquipmentTestWindow : public QDialog {
    Q_OBJECT
public:
    // params: the template sections in the order of the parameter list;
    // templateSection: the settings section that keeps the last template.
    CEquipmentTestWindow(QWidget* parent, const QString& title, std::vector<std::string> params,
                         const char* templateSection, metrology::TemplateMode mode);
    ~CEquipmentTestWindow() override;

    // The active profile document of the main frame (null when none).
    std::function<CDelvora32Doc*()> m_owner;
    // Called once the window is gone, so the creator forgets its pointer.
    std::function<void()> m_onGone;

    bool Create();
    void CloseWindow();

    bool LoadTemplate(const std::string& path);
    int FillTemplateList();
    void OnSelectTemplate(int index);
    void OnSelectParameter(int index);
    void OnEditTemplate();

    QWidget* Control(int id) const;
    QString ControlText(int id) const;

    std::vector<metrology::Limits> m_limits;
    std::vector<std::string> m_templatePaths;
    std::string m_strTemplatePath;

protected:
    // The test's own controls and start state, after the shell's.
    virtual void BuildControls() = 0;
    virtual void OnInitDialog() {}
    virtual void OnStart() = 0;
    virtual void OnProtocol() = 0;
    virtual void OnSaveLog() = 0;
    virtual void OnPrint() = 0;
    // Before the position is saved at closing.
    virtual void OnClosing() {}

    void closeEvent(QCloseEvent* e) override;
    void reject() override;

    QLabel* Label(const QString& text, int x, int y, int w = 60);
    QPushButton* Button(int id, unsigned text, int x, int y, int w, bool checkable = false);
    QLineEdit* Edit(int id, int x, int y, int w, bool coloured);
    void SetText(int id, const std::string& text);
    void Judge(int id, double value, const metrology::Limits& l);
    // The profile's antenna unit number.
    static int UnitNumber(const CDelvora32Doc& doc);
    // The active profile when it has more than 200 traces; otherwise the
    // user is told ("Нет данных", "Мало данных") and null.
    CDelvora32Doc* ProfileToTest() const;
    // "%s(%s) №%d   " of the template list, the profile's title and its unit
    // number; empty without a profile.
    std::string DocumentTitleLine() const;

    QComboBox* m_pTemplateList = nullptr;
    QComboBox* m_pParamList = nullptr;
    QPushButton* m_pStart = nullptr;

private:
    std::vector<std::string> m_params;
    const char* m_templateSection;
    metrology::TemplateMode m_mode;
    bool m_bCreated = false;
    bool m_bClosing = false;
};

// The graph of a test window: white, painted by draw inside the fault guard;
// a left click reports its height and the graph's.
class TestGraph : public QWidget {
public:
    // move, when given, follows the pointer over the graph.
    TestGraph(QWidget* parent, std::function<void(QPainter&)> draw, std::function<void(int y, int height)> click,
              std::function<void(int y, int height)> move = {});

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    std::function<void(QPainter&)> m_draw;
    std::function<void(int, int)> m_click;
    std::function<void(int, int)> m_move;
};

// Dialog units to pixels.
QRect DialogRect(int x, int y, int w, int h);

// The pointer's line across a graph of width w and height h, inverting what
// lies under it; none when y is off the graph.
void DrawPointerLine(QPainter& p, int y, int w, int h);

} // namespace dlv
