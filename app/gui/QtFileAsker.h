#pragma once
// File questions of the plain C++ code, asked with QFileDialog.
#include "FileAsk.h"

#include <QString>

#include <string>
#include <vector>

namespace dlv {

class QtFileAsker final : public IFileAsker {
public:
    std::string Ask(const FileAsk& ask) override;
    // An open question that takes several files; empty when the user cancelled.
    std::vector<std::string> AskMany(const FileAsk& ask);
    // "Name|*.a;*.b|All|*.*||" as Qt's "Name (*.a *.b);;All (*.*)".
    static QString QtFilter(const std::string& filter);
};

} // namespace dlv
