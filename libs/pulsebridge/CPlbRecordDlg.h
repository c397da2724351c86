#pragma once
// The options dialog of the recording modes ("Опции записи GPR файлов"):
// recording state, link statistics and errors, repainted every 50 ms;
// modeless, hidden rather than destroyed by its buttons.
#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

class CPlbRecordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPlbRecordDlg(QWidget* parent = nullptr);
    // The one dialog of the library, or null before it is made.
    static CPlbRecordDlg* Instance();

    // Fields 1004, 1003, 1002 from the link state.
    void LoadFields();
    // Fields 1004, 1003, 1002 into the link state.
    void OnApply();
    void accept() override;
    // "Сохранение": a new recording in the chosen place. The path asker is
    // replaced by tests.
    void OnSave();
    std::function<QString()> askPath;
    // The texts from the link state.
    void Refresh();

    QLabel* Field(int id) const;

private:
    QLineEdit* m_step;
    QLineEdit* m_seriesStart;
    QLineEdit* m_maxTraces;
    QListWidget* m_glitches;
    QTimer* m_timer;
};
