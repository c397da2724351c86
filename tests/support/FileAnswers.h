#pragma once
// A file asker for the tests in place of the program's file dialog: every
// question gets the next path of a list, an empty one (cancelled) once the
// list runs out; the questions are kept.
#include "FileAsk.h"

#include <string>
#include <vector>

namespace dlv::test {

struct QueuedFileAsker : IFileAsker {
    std::vector<std::string> answers;
    std::vector<FileAsk> asked;
    std::string Ask(const FileAsk& a) override {
        asked.push_back(a);
        if (answers.empty())
            return {};
        std::string r = answers.front();
        answers.erase(answers.begin());
        return r;
    }
};

} // namespace dlv::test
