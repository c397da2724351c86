#pragma once
// The network dialog of mode 2: the PC's and the radar's addresses, byte by
// byte, and the local port, kept in the user's "EternetOptions.bin".
#include <QDialog>

#include <cstdint>

class QLineEdit;
class QTimer;

class CPlbNetworkDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPlbNetworkDlg(QWidget* parent = nullptr);

    void accept() override;
    // Copies the PC's first three bytes to the radar and draws the fourth.
    void Generate();
    // A field above 255 becomes 255.
    void ClampFields();

private:
    static void Show(QLineEdit* const fields[4], uint32_t address);
    static uint32_t Take(QLineEdit* const fields[4]);

    QLineEdit* m_pc[4];
    QLineEdit* m_radar[4];
    QLineEdit* m_port;
    QTimer* m_clamp;
};

// Runs the dialog modally, with an application object of its own when the
// host has none.
void ShowPlbNetworkDialog();
