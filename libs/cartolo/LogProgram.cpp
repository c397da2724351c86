/*
 * Appends time-stamped lines to one log file shared through a single instance. writeToLog does
 * nothing until setEnable(true), opens the file on first need, and passes text to writeRaw for
 * conversion. Each opening empties the file and makes the next line follow a fresh start line.
 */
#include "LogProgram.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <iconv.h>

namespace cartolo {

LogProgram& LogProgram::instance() {
    static LogProgram log;
    return log;
}

LogProgram::~LogProgram() {
    if (file.isOpen())
        file.close();
}

void LogProgram::setEnable(bool state) {
    blEnabled = state;
    qDebug() << "writeToLog File:" << QFileInfo(logFileName).absoluteFilePath();
}

bool LogProgram::setLogFileName(const QString& name) {
    // An empty name keeps the former path, but the file is still reopened and so emptied.
    if (!name.isEmpty()) {
        QDir().mkpath(QFileInfo(name).absolutePath());
        logFileName = name;
    }
    return openLogFile();
}

bool LogProgram::openLogFile() {
    blStartPending = true;
    if (file.isOpen())
        file.close();
    file.setFileName(logFileName);
    blOpened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return blOpened;
}

// Text in the log's code page; characters it lacks become '?'.
void LogProgram::writeRaw(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // If the converter is not available, the text is written as UTF-8 so that the line is not
    // lost.
    iconv_t cd = iconv_open("CP1251//TRANSLIT", "UTF-8");
    if (cd == iconv_t(-1)) {
        file.write(utf8);
        return;
    }
    out.resize(utf8.size() + 16);
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    // On failure iconv leaves in at the offending character. For the bytes E4 B8 AD the loop
    // writes one '?', steps over E4, then over B8 and AD, whose top bits 10 mark continuation
    // bytes, and converts on from there.
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
        if (outLeft == 0)
            break;
        // An unconvertible character: one '?' for the whole UTF-8 sequence.
        *o++ = '?';
        --outLeft;
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (uchar(*in) & 0xC0) == 0x80);
    }
    iconv_close(cd);
    // outLeft is the unused tail of the buffer; cutting it off leaves just the converted bytes.
    out.truncate(out.size() - int(outLeft));
    file.write(out);
}

bool LogProgram::writeToLog(const QString& logData) {
    if (!blEnabled)
        return false;
    if (!blOpened && !openLogFile()) {
        qDebug() << "writeToLog Error. Can't write to file:" << QFileInfo(logFileName).absoluteFilePath();
        return false;
    }
    // Someone deleted the file: start a new one.
    if (!QFileInfo::exists(logFileName))
        openLogFile();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")) +
                          QLatin1Char('\t');
    if (blStartPending) {
        blStartPending = false;
        writeRaw(stamp + QStringLiteral("StartWriteLogFile\t") + codecName + QStringLiteral("\r\n"));
    }
    writeRaw(stamp + logData + QStringLiteral("\r\n"));
    file.flush();
    return true;
}

} // namespace cartolo
