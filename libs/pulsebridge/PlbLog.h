#pragma once
// The link log: every link procedure writes its lines here, from any thread.
// The log file itself attaches as the observer; without one, lines go nowhere.
#include <functional>
#include <string>

namespace plb {

using LogObserver = std::function<void(const std::string& line)>;

// Installs the receiver of log lines (nullptr removes it). Not owned.
void SetLogObserver(LogObserver observer);
void LogText(const std::string& text);
// The text of a string id.
void Log(unsigned id);

} // namespace plb
