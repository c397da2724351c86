/*
 * Keeps the link's text log in one shared cLogFile object. LogFile creates it on demand, and its
 * constructor reads the options file, which may switch logging on through SetLogFolder.
 * WriteLogFile passes a line on only while the object exists, and EndLogFile destroys it; one
 * mutex guards these steps, a second the object's path.
 */
#include "PlbLogFile.h"

#include "NumText.h"
#include "Paths.h"
#include "Settings.h"
#include "StrFormat.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace plb {
namespace {

std::mutex g_objectMutex;
std::unique_ptr<cLogFile> g_log;

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return tm;
}

// The numbers are padded with blanks, not zeros, so day 5 appears as " 5" in the name.
std::string LogName() {
    const std::tm tm = LocalNow();
    return dlv::StrFormat("Plb_DelvoraLog__%2d_%2d_%4d___%2d_%2d.log", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                          tm.tm_hour, tm.tm_min);
}

} // namespace

cLogFile::cLogFile() {
    std::ifstream in(dlv::ReadIniPath("DlvOptions.ini"), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Log Dir ", 0) == 0) {
            const size_t eq = line.find('=');
            SetLogFolder(dlv::TrimBlanks(eq == std::string::npos ? line.substr(8) : line.substr(eq + 1)));
            break;
        }
}

bool cLogFile::SetLogFolder(const std::string& folderIn) {
    std::string folder = folderIn;
    if (!folder.empty() && folder.front() == '"')
        folder.erase(0, 1);
    if (!folder.empty() && folder.back() == '"')
        folder.pop_back();
    struct stat st{};
    // mkdir makes only the last level of the path. EEXIST also covers a plain file of that name,
    // hence the stat check.
    const bool made = !folder.empty() && (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) &&
                      ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::lock_guard lock(m_mutex);
    m_path = dlv::JoinPath(made ? folder : dlv::UserDataDir(), LogName());
    // A refused folder moves the path to the user data folder but leaves logging on if it was on.
    if (made)
        m_enabled = true;
    return made;
}

void cLogFile::Write(const std::string& text) {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock() || !m_enabled)
        return;
    FILE* f = std::fopen(m_path.c_str(), "a");
    if (!f)
        return;
    const std::tm tm = LocalNow();
    std::fprintf(f, "%d.%d.%d: %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, text.c_str());
    std::fclose(f);
}

std::string cLogFile::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

// The reference outlives the lock, so it must not be used after EndLogFile.
cLogFile& LogFile() {
    std::lock_guard lock(g_objectMutex);
    if (!g_log)
        g_log = std::make_unique<cLogFile>();
    return *g_log;
}

void WriteLogFile(const std::string& text) {
    std::lock_guard lock(g_objectMutex);
    if (g_log)
        g_log->Write(text);
}

void EndLogFile() {
    std::lock_guard lock(g_objectMutex);
    g_log.reset();
}

} // namespace plb
