#pragma once
// The library's own diagnostic log: one line per operation, off until the
// host switches it on.
#include <QFile>
#include <QObject>
#include <QString>

namespace cartolo {

class LogProgram : public QObject {
    Q_OBJECT
public:
    ~LogProgram() override;
    // Opens (and empties) the file; true when it is open.
    bool setLogFileName(const QString& name);
    bool openLogFile();
    static LogProgram& instance();

public Q_SLOTS:
    bool writeToLog(const QString& logData);
    void setEnable(bool state);

private:
    QString codecName = QStringLiteral("Windows-1251");
    bool blStartPending = true;
    bool blEnabled = false;
    bool blOpened = false;
    QString logFileName = QStringLiteral("./logFile.log");
    QFile file;
    void writeRaw(const QString& text);
};

} // namespace cartolo
