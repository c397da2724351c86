// Moving through a file series: numbered files (base, four digits, an
// optional two-character channel suffix "_NN", the extension) opened one
// after another in the same window with the display settings carried over.
#include "Delvora32Doc.h"

#include "MessageSink.h"
#include "SeException.h"
#include "StrFormat.h"

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

// Called at the end of RestoreSeriesView, when the carried-over settings are back in the profile.
// It may be left empty.
std::function<void(CDelvora32Doc&)> CDelvora32Doc::s_seriesViewRestored;

namespace {

// The path in three parts: base, folder included, then the four digits, then suffix with the
// channel part and the extension. Any other number put between base and suffix names another file
// of the series.
struct SeriesName {
    std::string base, suffix;
    int number = 0;
    bool ok = false;
};

// Works from the end of the path: /d/line0012_01.gpr2 gives base /d/line, number 12 and suffix
// _01.gpr2.
SeriesName SplitSeriesName(const std::string& path) {
    SeriesName s;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot that belongs to a folder name is not an extension; the name then ends where the path
    // ends.
    size_t suffixAt = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
    const size_t us = path.rfind('_');
    // The channel suffix counts only when exactly two characters stand between the underscore and
    // the extension's dot, and the underscore is in the file name itself.
    if (suffixAt != path.size() && us != std::string::npos && us + 3 == suffixAt &&
        (slash == std::string::npos || us > slash))
        suffixAt = us;
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The file name needs at least four characters ahead of the suffix. ok confirms only that, not
    // that they are digits.
    if (suffixAt < nameStart + 4)
        return s;
    s.base = path.substr(0, suffixAt - 4);
    s.suffix = path.substr(suffixAt);
    // Leading digits of the four characters; 0 when they are none.
    for (size_t i = suffixAt - 4; i < suffixAt && std::isdigit(static_cast<unsigned char>(path[i])); ++i)
        s.number = s.number * 10 + (path[i] - '0');
    s.ok = true;
    return s;
}

// A member of the series holds more than a header.
bool IsMember(const std::string& path) {
    // Opening the file also shows that it can be read. The checks then use the open descriptor, so
    // they concern the same file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 512;
    ::close(fd);
    return ok;
}

} // namespace

// Returns the path of the next or previous existing file, or an empty string. A start path lets
// GetSeriesPosition walk from file to file without moving the document.
std::string CDelvora32Doc::FindSeriesNeighbour(bool forward, const std::string* start) const {
    std::string path;
    if (start) {
        path = *start;
    } else {
        path = GetPathName();
        // While a .gprx container is unpacked, the series is the one inside its folder, so the
        // search starts from the inner profile and not from the container's name.
        if (strcasecmp(Extension(path).c_str(), ".gprx") == 0 && !m_strUnpackFolder.empty())
            path = m_strInnerProfile;
    }
    if (path.empty())
        return {};
    const SeriesName s = SplitSeriesName(path);
    if (!s.ok)
        return {};
    // Forward from 12 this tries 13 and then 14. Numbers stay within 0 to 9999, which keeps the
    // name at four digits and stops the search at either end.
    int n = s.number + (forward ? 1 : -1);
    // One missing number is bridged; two end the series.
    for (int tries = 0; tries < 2 && n >= 0 && n <= 9999; ++tries, n += forward ? 1 : -1) {
        const std::string candidate = s.base + StrFormat("%04d", n) + s.suffix;
        if (IsMember(candidate))
            return candidate;
    }
    return {};
}

// Walks the series in both directions from the current file. With 0001, 0002 and 0004 on disk and
// 0002 open, back and fwd both reach 2, giving index 2 and count 2 + 2 - 1 = 3, because the
// current file is counted twice. Without a path both results are 0.
void CDelvora32Doc::GetSeriesPosition(int& index, int& count) const {
    std::string start = GetPathName();
    if (strcasecmp(Extension(start).c_str(), ".gprx") == 0 && !m_strUnpackFolder.empty())
        start = m_strInnerProfile;
    index = 0;
    count = 0;
    if (start.empty())
        return;
    int back = 1;
    for (std::string p = start; !(p = FindSeriesNeighbour(false, &p)).empty() && back < 10001;)
        ++back;
    int fwd = 1;
    for (std::string p = start; !(p = FindSeriesNeighbour(true, &p)).empty() && fwd < 10001;)
        ++fwd;
    index = back;
    count = back + fwd - 1;
}

// Copies the display settings out of the profile. It has to run before the next file is loaded,
// because loading replaces the profile they live in.
void CDelvora32Doc::SaveSeriesView() {
    const CF4Profile& p = m_profile;
    m_seriesView.gain.assign(p.m_gain, p.m_gain + kMaxSamples);
    m_seriesView.displayMin = p.m_fDisplayMin;
    m_seriesView.displayMax = p.m_fDisplayMax;
    m_seriesView.fGain = p.m_header.fGain;
    m_seriesView.nAmpWinSize = p.m_header.nAmpWinSize;
    m_seriesView.nAmpWinSizeHor = p.m_header.nAmpWinSizeHor;
    m_seriesView.nWhitePercent = p.m_header.nWhitePercent;
    m_seriesView.nBlackPercent = p.m_header.nBlackPercent;
    m_seriesView.nShiftPercent = p.m_header.nShiftPercent;
    m_seriesView.palette.assign(p.m_palette, p.m_palette + 256);
}

// Puts the saved settings over those of the file just loaded. The size checks protect the gain and
// palette arrays when nothing was saved, but the single values are written regardless, so
// SaveSeriesView must have run before.
void CDelvora32Doc::RestoreSeriesView() {
    CF4Profile& p = m_profile;
    if (m_seriesView.gain.size() == size_t(kMaxSamples))
        std::memcpy(p.m_gain, m_seriesView.gain.data(), sizeof p.m_gain);
    p.m_fDisplayMin = m_seriesView.displayMin;
    p.m_fDisplayMax = m_seriesView.displayMax;
    p.m_header.fGain = m_seriesView.fGain;
    p.m_header.nAmpWinSize = m_seriesView.nAmpWinSize;
    p.m_header.nAmpWinSizeHor = m_seriesView.nAmpWinSizeHor;
    p.m_header.nWhitePercent = m_seriesView.nWhitePercent;
    p.m_header.nBlackPercent = m_seriesView.nBlackPercent;
    p.m_header.nShiftPercent = m_seriesView.nShiftPercent;
    if (m_seriesView.palette.size() == 256) {
        std::memcpy(p.m_palette, m_seriesView.palette.data(), sizeof p.m_palette);
        p.SetPalette555(p.m_bPalette555); // the 16-bit palette follows the colours
    }
    if (s_seriesViewRestored)
        s_seriesViewRestored(*this);
}

namespace {

// The order matters: save the view, confirm that the file opens, keep a copy of the profile and
// undo state, and only then load. The new path is set after the load has succeeded, so a failure
// leaves the document under its old name.
void StepSeries(CDelvora32Doc& doc, bool forward) {
    const std::string next = doc.FindSeriesNeighbour(forward);
    if (next.empty())
        return;
    try {
        RunGuardedCall([&] {
            doc.SaveSeriesView();
            // Opened only as a test and closed at once, so an unreadable file is reported with the
            // direction of the step before anything in the document changes.
            const int fd = ::open(next.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ShowMessage((forward ? "Impossible to open next file " : "Impossible to open previous file ") + next,
                            {}, MsgIcon::Error, MsgButtons::Ok);
                return;
            }
            ::close(fd);
            // A file that fails to read must not cost the profile on screen:
            // the reader starts by clearing it.
            CF4Profile kept(false);
            // Without a complete copy there would be nothing to go back to, so the step is given
            // up.
            if (!kept.CopyFrom(doc.m_profile))
                return;
            const CGPRProf keptOld = doc.m_oldProfile;
            const int live = doc.m_nLiveProfile, pos = doc.m_nUndoPos, top = doc.m_nUndoTop;
            const bool canUndo = doc.m_bCanUndo;
            // The folder of an unpacked container stays the document's while it steps inside it.
            if (!doc.Serialize(false, next)) {
                // The profile, the old profile and the undo counters belong together and are all
                // put back before the views are redrawn.
                doc.m_profile.CopyFrom(kept);
                doc.m_oldProfile = keptOld;
                doc.m_nLiveProfile = live;
                doc.m_nUndoPos = pos;
                doc.m_nUndoTop = top;
                doc.m_bCanUndo = canUndo;
                doc.RefreshCounts();
                doc.UpdateAllViews();
                return;
            }
            doc.SetPathName(next);
            doc.SetModifiedFlag(false);
            // Restoring comes after loading, which brings in the file's own settings, and before
            // the redraw, so the views show the carried-over ones.
            doc.RestoreSeriesView();
            doc.UpdateAllViews();
        });
    } catch (SE_Exception e) {
        e.Report();
    }
}

} // namespace

void CDelvora32Doc::OnNextFile() { StepSeries(*this, true); }
void CDelvora32Doc::OnPreviousFile() { StepSeries(*this, false); }
// The state is found by searching the disk for a neighbour on each update, so files added or
// removed in the meantime are noticed.
void CDelvora32Doc::OnUpdateNextFile(CCmdUI& ui) { ui.Enable(!FindSeriesNeighbour(true).empty()); }
void CDelvora32Doc::OnUpdatePreviousFile(CCmdUI& ui) { ui.Enable(!FindSeriesNeighbour(false).empty()); }

} // namespace dlv
