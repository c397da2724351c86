#pragma once
// A numbered series of native profiles (run0001.gpr, run0002.gpr, ...) put at
// its place on the line on disk, without opening the profiles as documents:
// set start, reverse, set end with kilometre and 100-m picket marks, and the
// protocol lists written beside the series.
//
// No operation costs a file: a profile is replaced only by renaming a
// complete, synced temporary file over it, and an operation that stops says
// which file it stopped at and which files it had already changed.
#include "File.h"
#include "ProezdRun.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

struct SeriesOutcome {
    bool ok = true;
    std::string message;               // for the operator; empty when ok
    std::vector<std::string> changed;  // files already changed
};

class CSerialFiles {
public:
    ~CSerialFiles();
    // The series from the chosen profile up to the last existing one of more
    // than 512 bytes. False (message set) when the chosen name has no
    // running number; a locked file ending the scan sets message too.
    bool Open(const std::string& path, bool checkEnd, std::string& message);

    std::string Name(int k) const;
    int First() const { return m_nFirst; }
    int Last() const { return m_nLast; }
    const std::string& FirstPath() const { return m_strFirstPath; }
    const std::string& Folder() const { return m_strFolder; }
    // From the chosen profile's header at Open (false when it was short).
    bool HasStart() const { return m_bHasStart; }
    int64_t Start() const { return m_llStart; }
    bool ReversePending() const { return m_bReversePending; }

    // Start coordinate + span of positions (mm); 0 when unreadable.
    static int64_t FileEnd(const std::string& path);

    SeriesOutcome SetStart(int64_t startMm, bool protocol);
    // newStart/newEnd get the first profile's new start and end.
    SeriesOutcome Reverse(bool protocol, int64_t* newStart = nullptr, int64_t* newEnd = nullptr);
    // table may be null; end gets the last profile's new end.
    SeriesOutcome SetEnd(int64_t endMm, const KmTable* table, bool protocol, int64_t* end = nullptr);

    // The path of the protocol list of a kind (1 start, 2 end, 3 reverse).
    std::string ListPath(int kind) const;

private:
    bool OpenList(int kind, std::string& message);
    void WriteListLine(const std::string& name, const std::string& marks, int64_t start, int64_t length);
    void CloseList();
    SeriesOutcome Fail(SeriesOutcome out, std::string message) const;

    int m_nFirst = 0;
    int m_nLast = 0;
    std::string m_strFirstPath, m_strPrefix, m_strSuffix, m_strFolder;
    bool m_bHasStart = false;
    int64_t m_llStart = 0;
    bool m_bReversePending = false;
    std::unique_ptr<CFile> m_pListFile;
    int m_nListMode = 0;
};

} // namespace dlv
