/*
 * Turns a FileAsk into a Qt file dialog and returns the chosen paths, empty on cancel. Ask and
 * AskMany share AskFiles, which sets mode, filter, suffix, folder and proposal before running the
 * dialog; QtFilter translates the filter text for it.
 */
#include "QtFileAsker.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QStringList>

namespace dlv {

QString QtFileAsker::QtFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    // Reads name and pattern pairs and stops at the empty name left by the closing bars:
    // Text|*.txt;*.log|| splits into four parts, gives Text (*.txt *.log) and ends at the third.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.isEmpty())
            break;
        // A name that shows its patterns already loses them: Qt shows ours.
        if (name.endsWith(')') && name.contains('('))
            name = name.left(name.lastIndexOf('(')).trimmed();
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        out << QString("%1 (%2)").arg(name, patterns);
    }
    return out.join(";;");
}

namespace {

std::vector<std::string> AskFiles(const FileAsk& ask, bool many) {
    QFileDialog dlg(QApplication::activeWindow(), QString::fromStdString(ask.title));
    // Qt's own dialog has a widget layout, which the extra button below is added to.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(ask.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(ask.save ? QFileDialog::AnyFile : many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dlg.setNameFilter(QtFileAsker::QtFilter(ask.filter));
    QString ext = QString::fromStdString(ask.defExt);
    if (ext.startsWith('.'))
        ext = ext.mid(1);
    dlg.setDefaultSuffix(ext);
    const QString folder = QString::fromStdString(ask.folder);
    // A folder that is empty or not an existing directory is skipped, leaving the dialog's own
    // starting directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dlg.setDirectory(folder);
    if (!ask.proposal.empty())
        dlg.selectFile(QString::fromStdString(ask.proposal));
    if (ask.noOverwriteQuestion)
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!ask.extraButton.empty()) {
        // The caller's button in a row of its own under the dialog's.
        auto* extra = new QPushButton(QString::fromStdString(ask.extraButton), &dlg);
        extra->setObjectName("extra");
        // Keeps Enter from pressing this button in place of the dialog's default.
        extra->setAutoDefault(false);
        QObject::connect(extra, &QPushButton::clicked, &dlg, [f = ask.onExtra] {
            if (f)
                f();
        });
        // rowCount is the first free row, and the span covers the columns, so the button gets the
        // full width.
        if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
            grid->addWidget(extra, grid->rowCount(), 0, 1, grid->columnCount());
        else if (dlg.layout())
            dlg.layout()->addWidget(extra);
    }
    std::vector<std::string> out;
    if (dlg.exec() != QDialog::Accepted)
        return out;
    for (const QString& f : dlg.selectedFiles())
        out.push_back(f.toStdString());
    return out;
}

} // namespace

std::string QtFileAsker::Ask(const FileAsk& ask) {
    const std::vector<std::string> files = AskFiles(ask, false);
    return files.empty() ? std::string() : files.front();
}

std::vector<std::string> QtFileAsker::AskMany(const FileAsk& ask) {
    return AskFiles(ask, !ask.save);
}

} // namespace dlv
