/*
 * Passes file questions to one installed asker, held in an atomic pointer, and answers with an
 * empty path when there is none.
 */
#include "FileAsk.h"

#include <atomic>

namespace dlv {
namespace {
std::atomic<IFileAsker*> g_asker{nullptr};
} // namespace

void SetFileAsker(IFileAsker* asker) { g_asker.store(asker); }

std::string AskFilePath(const FileAsk& ask) {
    IFileAsker* a = g_asker.load();
    return a ? a->Ask(ask) : std::string();
}

std::string ChosenFolder(const std::string& path) {
    // Both separators count: "C:\data\a.dzt" gives "C:\data".
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace dlv
