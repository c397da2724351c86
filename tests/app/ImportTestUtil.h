#pragma once
// Helpers of the import and export tests: hand-built DZT files and the
// independent readers under /usr/bin/python3.
#include "../model/DztFixture.h"

#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

namespace dlv::test {

// Runs script with /usr/bin/python3 and the arguments; its output, or "skip"
// when the interpreter or one of the modules the script imports is missing.
inline std::string RunPython(const std::string& script, const std::string& arg) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        return "skip";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", QString::fromStdString(script), QString::fromStdString(arg)});
    if (!p.waitForFinished(60000))
        return "python did not finish";
    const std::string err = p.readAllStandardError().toStdString();
    if (err.find("ModuleNotFoundError") != std::string::npos)
        return "skip";
    return p.readAllStandardOutput().toStdString() + err;
}

} // namespace dlv::test
