/*
 * Sends each log line to the log file first, then to one replaceable observer guarded by a mutex.
 */
#include "PlbLog.h"

#include "PlbLogFile.h"
#include "StringTable.h"

#include <mutex>

namespace plb {
namespace {

std::mutex g_logMutex;
LogObserver g_observer;

} // namespace

void SetLogObserver(LogObserver observer) {
    std::lock_guard lock(g_logMutex);
    g_observer = std::move(observer);
}

void LogText(const std::string& text) {
    WriteLogFile(text);
    std::lock_guard lock(g_logMutex);
    // Called under the lock: an observer must not log.
    if (g_observer)
        g_observer(text);
}

void Log(unsigned id) {
    LogText(dlv::LoadString(id));
}

} // namespace plb
