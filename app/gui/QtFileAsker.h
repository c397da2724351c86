#pragma once
// File questions of the plain C++ code, asked with QFileDialog.
#include "FileAsk.h"

#include <QString>

namespace dlv {

class QtFileAsker final : public IFileAsker {
public:
    std::string Ask(const FileAsk& ask) override;
    // "Name|*.a;*.b|All|*.*||" as Qt's "Name (*.a *.b);;All (*.*)".
    static QString QtFilter(const std::string& filter);
};

} // namespace dlv
