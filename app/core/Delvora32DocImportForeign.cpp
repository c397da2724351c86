// The profile document's imports of other makers' surveys (Sensors &
// Software DT1, MALA RD3/RD7, gprMax) and the SEG-Y export other programs
// read. The readers live in the model; this file asks for the file and
// hands the survey to the profile.
#include "Delvora32Doc.h"

#include "DocImportUtil.h"

#include "Dt1File.h"
#include "DzgFile.h"
#include "GprMaxFile.h"
#include "File.h"
#include "FileAsk.h"
#include "ForeignImport.h"
#include "ForeignSurvey.h"
#include "MalaFile.h"
#include "MessageSink.h"
#include "SegyStandard.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "FileUtil.h"

#include <algorithm>
#include <cerrno>

#include <string>

namespace dlv {

namespace {

// One of items into chosen, asked when there are several; the one chosen
// before comes first. False when the user cancels.
bool PickItem(const std::string& title, const std::vector<std::string>& items, std::string& chosen) {
    // With fewer than two items, or while no chooser is installed, there is nothing to ask: chosen
    // keeps the caller's default and the result is true.
    if (items.size() < 2 || !CDelvora32Doc::s_chooseItem)
        return true;
    std::vector<std::string> offered = items;
    const auto first = std::find(offered.begin(), offered.end(), chosen);
    // The rotate brings the default to the front and leaves the others in order: {Ex, Ey, Ez} with
    // Ez chosen is offered as {Ez, Ex, Ey}.
    if (first != offered.end())
        std::rotate(offered.begin(), first, first + 1);
    // The answer indexes the reordered list, so it has to be looked up in offered and not in
    // items. A negative or too large index counts as a cancel and leaves chosen unchanged.
    const int answer = CDelvora32Doc::s_chooseItem(title, offered);
    if (answer < 0 || answer >= int(offered.size()))
        return false;
    chosen = offered[size_t(answer)];
    return true;
}

} // namespace

// Takes a title and the items and returns the index of the pick, negative for a cancel. While it
// is empty, PickItem settles on the defaults without asking.
std::function<int(const std::string&, const std::vector<std::string>&)> CDelvora32Doc::s_chooseItem;

// The common last stage of the DT1, MALA and gprMax imports. The callers' read lambdas hold a
// local reader by reference, so read must not be kept beyond this call.
bool CDelvora32Doc::TakeForeignSurvey(const std::string& path, const ForeignSurvey& survey,
                                      const std::function<bool(int, float*)>& read) {
    std::string error, warning;
    if (!FillProfileFromSurvey(m_profile, survey, read, &error, &warning)) {
        ShowMessage(path + ": " + error, {}, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    // A warning does not stop the import: the profile is already filled and goes on to be
    // finished.
    if (!warning.empty())
        ShowMessage(path + ": " + warning, {}, MsgIcon::Warning, MsgButtons::Ok);
    // Extension includes the dot, so cutting its length turns line.dt1 into line.gpr2 in the same
    // folder.
    const std::string ext = Extension(path);
    FinishImport(path.substr(0, path.size() - ext.size()) + ".gpr2");
    WriteTrackBeside(path);
    m_strSrsFolder = ChosenFolder(path);
    WriteProfileString(kDocSection, "SRSfolder", m_strSrsFolder);
    return true;
}

// The reader lives only inside the guarded lambda, and traces are fetched from it one at a time by
// index while the profile is filled. A failed open shows the reader's own error text and returns
// false before the profile is touched.
bool CDelvora32Doc::ImportDt1File(const std::string& path) {
    return GuardedImport([&] {
        CDt1File dt1;
        if (!dt1.Open(path)) {
            ShowMessage(path + ": " + dt1.Error(), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        return TakeForeignSurvey(path, dt1.m_survey, [&](int t, float* out) { return dt1.ReadTrace(t, out); });
    });
}

// Follows the same path as the DT1 import, with the MALA reader supplying both the survey
// description and the traces.
bool CDelvora32Doc::ImportMalaFile(const std::string& path) {
    return GuardedImport([&] {
        CMalaFile mala;
        if (!mala.Open(path)) {
            ShowMessage(path + ": " + mala.Error(), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        return TakeForeignSurvey(path, mala.m_survey, [&](int t, float* out) { return mala.ReadTrace(t, out); });
    });
}

// Gives an already loaded DZT profile the positions of the .DZG file next to it. The profile's
// trace count and creation date are used here, so the DZT must be read first. A missing or
// unreadable DZG returns false silently; one without usable fixes also tells the user.
bool CDelvora32Doc::ApplyDzgBeside(const std::string& dztPath, int channels) {
    const std::string dzg = FindBeside(dztPath, {".DZG"});
    std::string text;
    if (dzg.empty() || !ReadSmallTextFile(dzg, text))
        return false;
    // The DZT's date for a log of GGA times of day only.
    int day = kNoDay;
    // File times count units of 100 ns, so 864000000000 of them make a day: a creation time 36
    // hours after the Unix epoch gives day 1. A date at or before the epoch leaves day at kNoDay.
    if (const FileTime created = Join(m_profile.m_header.ftCreated); created > kFileTimeUnixEpoch)
        day = int((created - kFileTimeUnixEpoch) / (864000000000LL));
    DzgLines lines;
    const std::vector<GeoFix> geo =
        FixesOntoTraces(ReadDzgFixes(text, channels, day, &lines), m_profile.m_header.nTraces);
    if (geo.empty()) {
        // A receiver that never had a solution logs quality 0 throughout: the user is told so.
        const std::string why = lines.noFix > 0 ? StrFormat(LoadString(64613).c_str(), dzg.c_str(), lines.noFix)
                                                : StrFormat(LoadString(64614).c_str(), dzg.c_str());
        ShowMessage(why, {}, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    // Bad lines are only reported; the fixes that could be read are still applied.
    if (lines.bad > 0)
        ShowMessage(StrFormat(LoadString(64612).c_str(), dzg.c_str(), lines.bad), {}, MsgIcon::Warning, MsgButtons::Ok);
    if (!ApplyTraceCoordinates(m_profile, geo, true))
        return false;
    WriteTrackBeside(dztPath);
    return true;
}

// Writes the track file only for a profile whose header carries the georeference flag, so
// coordinates have to be in place before the call.
void CDelvora32Doc::WriteTrackBeside(const std::string& source) {
    if (!(m_profile.m_header.dwFlags & F4F_GEOREF))
        return;
    const std::string ext = Extension(source);
    const std::string track = TrackPathBeside(source.substr(0, source.size() - ext.size()));
    // A file of that name is the user's (an earlier track): it stays.
    if (std::FILE* f = std::fopen(track.c_str(), "rb")) {
        std::fclose(f);
        return;
    }
    // A track that cannot be written gives a warning only, and the import that led here still
    // counts as done.
    if (!WriteTraceTrack(m_profile, track))
        ShowMessage(StrFormat(LoadString(64620).c_str(), source.c_str(), track.c_str()), {}, MsgIcon::Warning,
                    MsgButtons::Ok);
}

// Two choices have to be settled before the survey can be taken: first the receiver, then the
// field component. Cancelling either question ends the import without a message, while a choice
// the reader refuses shows its error text.
bool CDelvora32Doc::ImportGprMaxFile(const std::string& path) {
    return GuardedImport([&] {
        CGprMaxFile gm;
        if (!gm.Open(path)) {
            ShowMessage(path + ": " + gm.Error(), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        // rx1 and Ez (the component of a 2D model) unless the user picks others.
        std::string rx = gm.Receiver();
        if (!PickItem(LoadString(64600), gm.Receivers(), rx))
            return false;
        if (!gm.ChooseReceiver(rx)) {
            ShowMessage(path + ": " + gm.Error(), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        // The field list is fetched once the receiver is chosen, and the default comes from it: Ez
        // when present, otherwise the first entry, which requires a list that is not empty.
        const std::vector<std::string>& fields = gm.Fields();
        std::string field = std::find(fields.begin(), fields.end(), "Ez") != fields.end() ? "Ez" : fields.front();
        if (!PickItem(LoadString(64601), fields, field))
            return false;
        if (!gm.Choose(field)) {
            ShowMessage(path + ": " + gm.Error(), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        return TakeForeignSurvey(path, gm.m_survey, [&](int t, float* out) { return gm.ReadTrace(t, out); });
    });
}

void CDelvora32Doc::OnExportSegyStandard() {
    if (!m_nLiveProfile)
        return;
    const std::string title = GetTitle();
    FileAsk ask;
    ask.save = true;
    ask.filter = "SEG-Y (*.sgy;*.segy)|*.sgy;*.segy|All Files (*.*)|*.*||";
    ask.defExt = "sgy";
    ask.folder = m_strSegyFolder;
    const std::string ext = Extension(title);
    // The proposed name is the document title with its extension exchanged, so line1.gpr2 proposes
    // line1.sgy.
    ask.proposal = title.substr(0, title.size() - ext.size()) + ".sgy";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    GuardedImport([&] {
        // The writer reports its cause through err. A negative value suppresses the message here,
        // and 0 is replaced by EIO so that the text still names a cause.
        int err = 0;
        const bool ok = WriteStandardSegy(m_profile, path, title, &err);
        if (!ok && err >= 0)
            ShowMessage(FileErrorText(path, err ? err : EIO), {}, MsgIcon::Error, MsgButtons::Ok);
        // The chosen folder is remembered even when the write failed, so the next attempt opens
        // there.
        m_strSegyFolder = ChosenFolder(path);
        return ok;
    });
}

} // namespace dlv
