// The profile view's hand-over to windows that other libraries own: the map
// window (its track with the marks as labels; a double click on the map
// scrolls the view to that time), the gain-profile window (its curve applied
// on every change), found objects of the object detector, and the
// neural-marker window.
#include "Delvora32View.h"

#include "Ampcurve.h"
#include "GainShare.h"
#include "ProfileGain.h"
#include "AppSettings.h"
#include "FileUtil.h"
#include "Cartolo.h"
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "NeuroMarkers.h"
#include "Paths.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "VisirkaDlg.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <cmath>
#include <mutex>
#include <unistd.h>

namespace dlv {

namespace {

constexpr unsigned kCmdShowMap = 33167, kCmdGainCurveWindow = 33053, kCmdNeuroMarkers = 33071;
constexpr unsigned kStrMarkNumber = 51481;
// A track numbered 50 or higher can still be shown, but it gets no entry: a double click on it is
// dropped and HasMapSlot answers false for its view.
constexpr int kMapEntries = 50;

// One map window for the process; entry t belongs to track t.
struct MapTrackEntry {
    // The guarded pointer turns null when the view is destroyed, so a later map callback finds no
    // view instead of a dangling one.
    QPointer<CDelvora32View> view;
    int track = -1;
};
std::array<MapTrackEntry, kMapEntries> g_aMapTracks;
// Zero after the set-up means that the library gave no handle. As g_mapSetUp stays true, Init runs
// at most once in the process and OnShowMap returns early from then on.
uintptr_t g_mapHandle = 0;
bool g_mapSetUp = false, g_mapShown = false;

// The profile the gain-profile window drives, and its curve path.
std::mutex g_gainLock;
// Not owned. Whoever destroys a profile must call ForgetGainProfileTarget first, or the next curve
// change would write into freed memory.
CF4Profile* g_attachedProfile = nullptr;
// A path of one character, such as the " " set elsewhere, stands for no path; hence the tests for
// size() > 1 before it is used.
std::string g_attachedPath;
// What a window other than a profile view does after the curve changed.
std::function<void()> g_attachedChanged;

std::u16string U16(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// The map library calls this plain function, and the track number leads to the view through
// g_aMapTracks. The view is also the context object of the queued call, so Qt drops the call if
// the view is destroyed before it runs.
void OnMapDblClick(uint32_t lo, uint32_t hi, double, double, int track) {
    if (track < 0 || track >= kMapEntries)
        return;
    // Queued, like the message the view is posted: the map's own click
    // handling ends before the view moves.
    if (CDelvora32View* v = g_aMapTracks[size_t(track)].view)
        QMetaObject::invokeMethod(v, [v, lo, hi] { v->OnMapDoubleClick(lo, hi); }, Qt::QueuedConnection);
}

// Saves the window's place and provider, then makes every view forget its track. The values are
// asked for before cartolo_clearMemory. g_mapSetUp stays true, so the next map command loads the
// track again without a second Init.
void OnMapWindowClosed() {
    int x = 0, y = 0, w = 0, h = 0;
    if (cartolo_getWindowParameters(&x, &y, &w, &h) == 0) {
        WriteProfileInt("DlvMapSection", "LeftGPSWindow", x);
        WriteProfileInt("DlvMapSection", "TopGPSWindow", y);
        WriteProfileInt("DlvMapSection", "WidthGPSWindow", w);
        WriteProfileInt("DlvMapSection", "HeightGPSWindow", h);
    }
    const int provider = cartolo_getProvider();
    // A negative number is not stored, so the last provider stays in the settings.
    if (provider >= 0)
        WriteProfileInt("DlvMapSection", "GMProviderNum", provider);
    cartolo_clearMemory();
    for (MapTrackEntry& e : g_aMapTracks) {
        if (e.view) {
            // With -1 the view counts as having no track, and OnShowMap then loads the file
            // instead of switching the visibility of a path that is gone.
            e.view->m_nMapTrack = -1;
            e.view->m_bMapShown = false;
        }
        e = MapTrackEntry{};
    }
    g_mapShown = false;
}

// The acquisition GPS log beside a profile: UTF-16 lines of "time word
// latDeg latMin N/S lonDeg lonMin E/W height n". Written again as a ".gps"
// track; false (with the file's error shown) when that fails.
bool ConvertGpsLog(const std::string& logPath, const std::string& gpsPath) {
    QFile log(QString::fromStdString(logPath));
    // Opened for writing as well, because an 8-bit log is rewritten in the same file below.
    if (!log.open(QIODevice::ReadWrite)) {
        ShowMessage(log.errorString().toStdString(), "", MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    QByteArray bytes = log.readAll();
    // In little-endian UTF-16 a line feed is the byte 10 followed by a zero byte, a pair that
    // plain 8-bit text does not hold. The length 2 is needed, as the literal would otherwise end
    // at its zero.
    const bool utf16 = bytes.contains(QByteArray("\n\0", 2));
    QString text;
    if (utf16) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    } else {
        // An 8-bit log is rewritten as UTF-16 in place, as the recorder expects.
        text = QString::fromStdString(AnsiToUtf8(bytes.toStdString()));
        // A text without a single line feed is left on disk as it is.
        if (text.contains(QLatin1Char('\n'))) {
            const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            // The old content is cut off first and the write starts at the beginning, as readAll
            // left the position at the end. The length is in bytes, two for each UTF-16 unit.
            log.resize(0);
            log.seek(0);
            log.write(wide);
        }
    }
    log.close();
    QByteArray out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Runs of tabs and blanks become one blank and a trailing carriage return goes, so the
        // field numbers hold whatever the spacing. Lines with fewer than ten fields are passed
        // over.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 10)
            continue;
        bool ok = false;
        const unsigned long long ft = f[0].toULongLong(&ok);
        if (!ok || ft == 0)
            continue;
        // Coordinates are held as signed minutes, south and west negative: 55 degrees 30.5 minutes
        // give 3330.5. The output divides by 60 again, to 55.50833333, and turns the sign back
        // into a letter.
        double latMin = f[2].toDouble() * 60 + f[3].toDouble();
        if (f[4].compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
            latMin = -latMin;
        double lonMin = f[5].toDouble() * 60 + f[6].toDouble();
        if (f[7].compare(QLatin1String("W"), Qt::CaseInsensitive) == 0)
            lonMin = -lonMin;
        // A line with a latitude of exactly zero is dropped; the longitude is not tested.
        if (latMin == 0)
            continue;
        const double height = f[8].toDouble();
        // The log counts steps of 100 ns from 1601. Dividing by 10000 gives milliseconds, and the
        // constant is the distance from 1601 to 1970 in milliseconds: 116444736000000000 becomes
        // 0, which is 1970:01:01 0:00:00.000.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(ft / 10000) - 11644473600000LL, Qt::UTC);
        const QDate d = t.date();
        const QTime tm = t.time();
        char buf[160];
        std::snprintf(buf, sizeof buf, "%d:%2.2d:%2.2d\t%d:%2.2d:%2.2d.%3.3d\t%11.8f\t%c\t%11.8f\t%c\t%3.2f\n", d.year(),
                      d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec(), std::abs(latMin) / 60,
                      latMin < 0 ? 'S' : 'N', std::abs(lonMin) / 60, lonMin < 0 ? 'W' : 'E', height);
        out += buf;
    }
    // A log without one usable line gives false with no message and writes no track. The caller
    // then goes on without a track.
    if (out.isEmpty())
        return false;
    if (!WriteFileAtomically(gpsPath, std::string_view(out.constData(), size_t(out.size())))) {
        ShowMessage(std::strerror(errno), "", MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

std::string WithoutExtension(const std::string& path) {
    // A dot before the last slash belongs to a folder, so "/a.b/line" stays whole. Only the last
    // ending goes: "line.1.ac" becomes "line.1".
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

bool EndsWithNoCase(const std::string& s, const char* tail) {
    return QString::fromStdString(s).endsWith(QLatin1String(tail), Qt::CaseInsensitive);
}

void OnAttachedGainChanged();

} // namespace

const CDelvora32View::Table& CDelvora32View::OutsideWindowCommands() {
    static const Table table = {
        {kCmdShowMap, &CDelvora32View::OnShowMap, &CDelvora32View::OnUpdateMapWindow},
        {kCmdGainCurveWindow, &CDelvora32View::OnGainCurveWindow, nullptr},
        {kCmdNeuroMarkers, &CDelvora32View::OnNeuroMarkers, &CDelvora32View::OnUpdateNeuroMarkers},
    };
    return table;
}

void CDelvora32View::OnUpdateMapWindow(CCmdUI& ui) {
    ui.Enable(true);
    // The order counts: the library is asked about its window only once it has been set up.
    ui.SetCheck(g_mapSetUp && cartolo_isWindowVisible() && m_bMapShown);
}

namespace {

// The map's web engine refuses to run as root inside its sandbox and takes
// the whole program down; it runs so only where the user allowed it
// ("NoSandboxAsRoot" of "DlvMapSection") or started the program without the
// sandbox. Otherwise the user is told why and the map stays closed.
bool MapEngineMayStart() {
    if (::geteuid() != 0)
        return true;
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // The variable set to "0" does not count as a sandbox switched off; any other non-empty value
    // does.
    if ((!disabled.isEmpty() && disabled != "0") || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        return true;
    if (GetProfileInt("DlvMapSection", "NoSandboxAsRoot", 0) == 1) {
        // The variable has to be in place before the web engine starts, which is why OnShowMap
        // calls this function ahead of cartolo_Init.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }
    ShowMessage(StrFormat(LoadString(71950).c_str(), AppSettingsPath().c_str()), {}, MsgIcon::Warning,
                MsgButtons::Ok);
    return false;
}

} // namespace

// Finds the track file, sets the library up on first use, then takes one of two ways. A view that
// has a track only switches it on or off and is done. A view without one loads the file and puts
// its marks on the map as labels; with no file, the map is moved to the profile's reference
// position if it has one. After a cancelled file dialog the map still opens.
void CDelvora32View::OnShowMap() {
    if (!g_mapSetUp && !MapEngineMayStart())
        return;
    const int left = GetProfileInt("DlvMapSection", "LeftGPSWindow", 100);
    const int top = GetProfileInt("DlvMapSection", "TopGPSWindow", 200);
    const int width = GetProfileInt("DlvMapSection", "WidthGPSWindow", 600);
    const int height = GetProfileInt("DlvMapSection", "HeightGPSWindow", 400);
    const int provider = GetProfileInt("DlvMapSection", "GMProviderNum", 0);
    const std::string path = Doc()->GetPathName();
    // A container's track lies beside its unpacked profile.
    const std::string& inner = Doc()->m_strInnerProfile;
    // "/d/line.dat" looks for "/d/line.gps". A ".gprx" container uses the path of its unpacked
    // profile instead, and with no such path there is no name to look for.
    std::string g = path.empty()                   ? std::string()
                    : !EndsWithNoCase(path, ".gprx") ? WithoutExtension(path) + ".gps"
                    : inner.empty()                  ? std::string()
                                                     : WithoutExtension(inner) + ".gps";
    // An import beside the maker's own ".GPS" log names its track apart.
    if (!g.empty()) {
        // "/d/line.gps" gives way to "/d/line.track.gps" where that file exists.
        const std::string apart = WithoutExtension(g) + ".track.gps";
        if (QFileInfo(QString::fromStdString(apart)).isFile())
            g = apart;
    }
    std::string trackPath, kind;
    // Holding Shift skips the files found beside the profile, so a view without a track gets the
    // file dialog.
    if (!(QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) {
        // The trial open weeds out a file that cannot be read, and the ".log" beside the profile
        // gets its turn. The temporary QFile closes again at once.
        if (!g.empty() && QFileInfo(QString::fromStdString(g)).isFile() && QFile(QString::fromStdString(g)).open(QIODevice::ReadOnly)) {
            kind = "gps";
            trackPath = g;
        } else if (!path.empty() && QFile(QString::fromStdString(path + ".log")).open(QIODevice::ReadOnly)) {
            kind = "log";
            trackPath = path + ".log";
        }
    }
    // Nobody is asked when the view already has a track, as the command then only switches its
    // visibility.
    if (m_nMapTrack < 0 && kind.empty()) {
        FileAsk ask;
        ask.filter = "GPS files (*.log;*.gps;*.gpx)|*.log;*.gps;*.gpx|All Files (*.*)|*.*||";
        ask.defExt = "gps";
        ask.proposal = g;
        ask.folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
        trackPath = AskFilePath(ask);
        if (!trackPath.empty()) {
            const size_t dot = trackPath.rfind('.');
            kind = dot == std::string::npos ? std::string() : trackPath.substr(dot + 1);
        }
    }
    if (!trackPath.empty() && QString::fromStdString(kind).compare(QLatin1String("log"), Qt::CaseInsensitive) == 0) {
        // The converted track goes to the name looked for above, or beside the chosen log when
        // there is none. After a failed conversion the path is empty and the command continues as
        // if no file had been found.
        const std::string target = g.empty() ? WithoutExtension(trackPath) + ".gps" : g;
        trackPath = ConvertGpsLog(trackPath, target) ? target : std::string();
    }
    if (!g_mapSetUp) {
        g_mapSetUp = true;
        g_mapHandle = cartolo_Init();
        cartolo_setProvider(provider);
        cartolo_setMaxZoom(20);
        const std::string data = UserDataDir();
        if (!data.empty())
            cartolo_setLocalTilesFolder(U16(data + "/cartolo_LocalTilesFolder/").c_str());
        const int lang = ReadStartupSettings().nCurLang;
        // The same mapping as for the gain window: 1033 gives 1, 936 gives 2, any other language
        // 0.
        cartolo_setLanguage(lang == 1033 ? 1 : lang == 936 ? 2 : 0);
        if (QWidget* main = window())
            cartolo_setMapWindowParent(uintptr_t(main->winId()));
        cartolo_setUserDblClickMapCallback(&OnMapDblClick);
        cartolo_setUserCloseTheWindowCallback(&OnMapWindowClosed);
        g_aMapTracks.fill(MapTrackEntry{});
        // The stored place is applied at the set-up only; later calls leave the window where the
        // user put it.
        cartolo_setMapWindowGeometry(left, top, width, height);
    }
    if (g_mapHandle == 0)
        return;
    // From the second use on, the command just shows or hides this view's path. The file is not
    // read again.
    if (m_nMapTrack >= 0) {
        m_bMapShown = !m_bMapShown;
        cartolo_setPathVisible(m_nMapTrack, m_bMapShown, m_bMapShown);
        return;
    }
    CF4Profile& prof = Doc()->m_profile;
    if (!trackPath.empty()) {
        // A negative result means that no track was taken. The view then stays without one, and
        // the map window is still shown.
        m_nMapTrack = cartolo_setGpsFile(U16(trackPath).c_str(), 2, true, true);
        if (m_nMapTrack >= 0) {
            m_bMapShown = true;
            if (m_nMapTrack < kMapEntries)
                g_aMapTracks[size_t(m_nMapTrack)] = {this, m_nMapTrack};
            // Activating this profile window makes its track the active one,
            // once the activation itself is over.
            auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
            // The property keeps the signal connected once per view. Closing the map window resets
            // the track, so this code can run again for the same view and would otherwise add a
            // second connection.
            if (sub && !property("dlvMapActivation").toBool()) {
                setProperty("dlvMapActivation", true);
                connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
                    if (!(now & Qt::WindowActive) || m_nMapTrack < 0)
                        return;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // Tested again, as the map window may have been closed between the
                            // queueing and this call.
                            if (m_nMapTrack >= 0)
                                cartolo_setPathActive(m_nMapTrack, true);
                        },
                        Qt::QueuedConnection);
                });
            }
            int labelled = 0;
            const int traces = int(prof.m_pTraceHeaders.size());
            for (int t = 0; t < traces; ++t) {
                const F4TraceHeader& h = prof.m_pTraceHeaders[size_t(t)];
                // Mark numbers: 0 is no mark, 1 is a mark numbered by its place, and from 2 on the
                // number less 2 is an index into the mark records.
                if (h.nMarkId == 0)
                    continue;
                // Every mark counts, also one with a text of its own or none. With a base of 0 and
                // marks 1, 2, 1 along the profile, the third is labelled 3.
                ++labelled;
                std::string text;
                uint32_t colour = 0;
                if (h.nMarkId == 1) {
                    // The text is filled by replacing "%d", not by a printf call, so other percent
                    // signs in the string do no harm.
                    text = QString::fromStdString(LoadString(kStrMarkNumber))
                               .replace(QLatin1String("%d"), QString::number(prof.m_header.nMarkNumberBase + labelled))
                               .toStdString();
                    colour = 50u << 16 | 150u << 8 | 255u;
                } else if (prof.m_header.nMarks > 0 && h.nMarkId < uint32_t(prof.m_header.nMarks) + 2 &&
                           h.nMarkId - 2 < prof.m_pMarks.size()) {
                    // The conditions above check both the header's count and the real size of the
                    // list; with 3 marks the numbers 2 to 4 pass. As 0 and 1 were dealt with
                    // earlier, the subtraction cannot wrap.
                    const F4MarkRecord& m = prof.m_pMarks[h.nMarkId - 2];
                    text = FromAnsiField(m.szText, sizeof m.szText);
                    colour = m.dwValue & 0xFFFFFF;
                } else {
                    continue; // no text or colour of its own
                }
                // The label is tied to the time of its trace, not to a position, so the track file
                // and the trace headers must share the same clock.
                cartolo_setLabelDate(h.ftTime.dwLowDateTime, h.ftTime.dwHighDateTime, colour, U16(text).c_str(), 0, 0);
            }
        }
    } else if (prof.m_header.dwFlags & F4F_GEOREF) {
        // The library takes the longitude first.
        cartolo_setMapView(prof.m_header.dRefLongitude / 60, prof.m_header.dRefLatitude / 60, 2);
    }
    cartolo_showMap();
    g_mapShown = true;
}

// Moves the sight and the scroll position to the first trace not earlier than the given time.
// Returns 0 when the view moved, 1 for a time before the first trace, and 2 for an empty profile
// or a time after the last trace.
int CDelvora32View::OnMapDoubleClick(uint32_t timeLo, uint32_t timeHi) {
    const uint64_t t = uint64_t(timeHi) << 32 | timeLo;
    const auto& headers = Doc()->m_profile.m_pTraceHeaders;
    if (headers.empty())
        return 2;
    auto timeOf = [&](size_t i) {
        return uint64_t(headers[i].ftTime.dwHighDateTime) << 32 | headers[i].ftTime.dwLowDateTime;
    };
    if (t < timeOf(0))
        return 1;
    size_t trace = 0;
    // With traces at 100, 200 and 300, the time 150 stops at trace 1, as does 200 itself, while
    // 301 runs off the end and gives 2.
    while (trace < headers.size() && timeOf(trace) < t)
        ++trace;
    if (trace == headers.size())
        return 2;
    m_nSightTrace = int(trace);
    m_nSightSample = 0;
    if (m_bSight && SightPanel())
        SightPanel()->SetPosition(int(trace), 0);
    const int total = m_sizeTotal.cx;
    // At least 1, as it divides below.
    const int deviceTotal = std::max(sizeHint().width(), 1);
    // Puts the trace in the middle: its place in the whole picture less half the visible width,
    // converted from device to picture units. With a total of 2000, a device width of 1000, a
    // window of 400 and trace 50 of 100, this is 1000 - 400 = 600. Near the start the result would
    // be negative and becomes 0.
    int x = int(double(total) * double(trace) / double(headers.size()) -
                double(total) * ClientRect().width() / deviceTotal / 2);
    x = std::max(x, 0);
    // ScrollByOffset wants a difference, so the present position is taken off. The scroll bar then
    // follows the position really reached, not the one wished for.
    ScrollByOffset(x - m_ptScroll.x(), 0);
    if (m_pHScroll)
        m_pHScroll->setValue(m_ptScroll.x());
    activateWindow();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    update();
    return 0;
}

int CDelvora32View::OnMapSelectPart(int first, int last) {
    const auto& headers = Doc()->m_profile.m_pTraceHeaders;
    // The test for no traces must come before the clamping: with n = 0 the upper limit would be
    // -1, below the lower one, which std::clamp does not allow.
    if (m_nMapTrack < 0 || headers.empty())
        return 0;
    const int n = int(headers.size());
    // Ends outside the profile are pulled in: with 100 traces, -5 to 250 selects 0 to 99.
    const FileTimeHalves a = headers[size_t(std::clamp(first, 0, n - 1))].ftTime;
    const FileTimeHalves b = headers[size_t(std::clamp(last, 0, n - 1))].ftTime;
    cartolo_selectTracePartDate(a.dwLowDateTime, a.dwHighDateTime, b.dwLowDateTime, b.dwHighDateTime, 0);
    return 0;
}

bool CDelvora32View::HasMapSlot() const {
    // The number alone is not enough. The entry must also still name this view, as entries are
    // emptied when the map window closes.
    return m_nMapTrack >= 0 && m_nMapTrack < kMapEntries && g_aMapTracks[size_t(m_nMapTrack)].view == this;
}

void CDelvora32View::OnSpanDrawn(int first, int last) {
    if (!g_mapSetUp || !HasMapSlot() || !cartolo_isWindowVisible())
        return;
    // Posted, as the drawing must not wait for the page.
    QMetaObject::invokeMethod(this, [this, first, last] { OnMapSelectPart(first, last); }, Qt::QueuedConnection);
}

void CDelvora32View::OnSightDrawn(int trace) {
    const auto& headers = Doc()->m_profile.m_pTraceHeaders;
    // The bounds are tested here because the trace number may lie outside the profile.
    if (m_nMapTrack < 0 || trace < 0 || size_t(trace) >= headers.size())
        return;
    const FileTimeHalves t = headers[size_t(trace)].ftTime;
    cartolo_showPointDate(m_nMapTrack, t.dwLowDateTime, t.dwHighDateTime, true);
}

void CDelvora32View::OnMarkEdited(int trace, bool added) {
    const auto& headers = Doc()->m_profile.m_pTraceHeaders;
    if (trace < 0 || size_t(trace) >= headers.size())
        return;
    // The map knows a label by its time only, so adding and deleting must both take it from the
    // header of the same trace.
    const FileTimeHalves t = headers[size_t(trace)].ftTime;
    if (added)
        cartolo_setLabelDate(t.dwLowDateTime, t.dwHighDateTime, 200, u"N", 0, 1);
    else
        cartolo_deleteLabelDate(t.dwLowDateTime, t.dwHighDateTime, 0);
}

// ---------------------------------------------------------------- gain profile

std::string CDelvora32View::GetGainCurvePath(const std::string& fileName, const CDelvora32Doc* doc) {
    // A document without a usable name shares one default curve in the user's data folder.
    if (fileName.size() < 2)
        return UserDataDir() + "/Default.ac";
    if (!EndsWithNoCase(fileName, ".gprx"))
        return WithoutExtension(fileName) + ".1.ac";
    if (doc && !doc->m_strInnerProfile.empty())
        return WithoutExtension(doc->m_strInnerProfile) + ".1.ac";
    return ".1.ac";
}

namespace {

// Called by the gain window after a change of its curve. With no profile attached it does nothing.
// The lock is released before anything is drawn: std::mutex is not recursive, and a callback that
// came back into ForgetGainProfileTarget, for one, would block forever.
void OnAttachedGainChanged() {
    {
        std::lock_guard<std::mutex> lock(g_gainLock);
        if (!g_attachedProfile)
            return;
        CF4Profile& p = *g_attachedProfile;
        // The window's curve becomes the profile's gain curve.
        TakeGainProfileCurve(p);
        p.UpdateRange();
        p.m_nGainEditCount = 0;
    }
    if (g_attachedChanged) {
        // A callback given to ToggleGainProfileWindow replaces the redraw below.
        g_attachedChanged();
        return;
    }
    // Whichever profile is attached, the active profile window draws again.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* area = w->findChild<QMdiArea*>())
            if (QMdiSubWindow* sub = area->activeSubWindow())
                if (auto* v = qobject_cast<CDelvora32View*>(sub->widget()))
                    v->OnUpdate();
}

} // namespace

void CDelvora32View::TakeGainCurveFile() {
    // For any other type the path becomes " ", which the size tests elsewhere read as no path, and
    // the method ends before the profile is touched.
    const std::string path = m_nKrazType == 1 ? GetGainCurvePath(Doc()->GetPathName(), Doc()) : " ";
    m_strGainCurvePath = path;
    {
        std::lock_guard<std::mutex> lock(g_gainLock);
        g_attachedPath = path;
    }
    if (m_nKrazType != 1)
        return;
    CF4Profile& p = Doc()->m_profile;
    // The curve is taken whole or not at all: a bad file leaves the gain as it was.
    if (!p.LoadGainCurveFile(path)) {
        ShowMessage(StrFormat(LoadString(71346).c_str(), path.c_str()), {}, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // Automatic gain is switched off only after the curve was loaded, so a failed load leaves that
    // flag too.
    p.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    p.UpdateRange();
    Doc()->SetModifiedFlag();
    MakeImage();
    update();
}

namespace {

// Saves the open window's curve to the path it drives, or to fallback, and closes it.
void SaveAndCloseGainWindow(const std::string& fallback, bool forgetPath) {
    // The place and the curve are both taken before acCloseWindow, while the window is still
    // there.
    StoreGainWindowPlace();
    std::lock_guard<std::mutex> lock(g_gainLock);
    acSaveProfile(U16(g_attachedPath.size() > 1 ? g_attachedPath : fallback).c_str());
    acCloseWindow();
    // With the profile detached, a change reported after this point is ignored by
    // OnAttachedGainChanged.
    g_attachedProfile = nullptr;
    g_attachedChanged = nullptr;
    if (forgetPath)
        g_attachedPath = " ";
}

} // namespace

// Opens the gain window for a profile, or closes it when it is open. True means that it is now
// open; false means closed, or that it could not be shown. On closing, the curve is saved to the
// attached path, not to the one passed in, unless none is attached.
bool ToggleGainProfileWindow(CF4Profile& prof, const std::string& path, std::function<void()> changed) {
    if (getWindowState()) {
        SaveAndCloseGainWindow(path, false);
        return false;
    }
    const int x = GetProfileInt("Ampcurve", "WinX", 0), y = GetProfileInt("Ampcurve", "WinY", 0);
    const int w = GetProfileInt("Ampcurve", "WinW", 500), h = GetProfileInt("Ampcurve", "WinH", 500);
    acSetProfileChangedCallback(&OnAttachedGainChanged);
    const int lang = ReadStartupSettings().nCurLang;
    acSetLanguage(lang == 936 ? 2 : lang == 1033 ? 1 : 0);
    if (acShowWindow(x, y, w, h, prof.m_header.nTimeRange, prof.m_header.fEpsilon, nullptr, true) != 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_gainLock);
        // If another profile is still attached, its curve is saved under its own path. This has to
        // happen before the assignments below replace that path.
        if (g_attachedProfile && g_attachedProfile != &prof)
            acSaveProfile(U16(g_attachedPath.size() > 1 ? g_attachedPath : path).c_str());
        g_attachedProfile = &prof;
        g_attachedPath = path;
        g_attachedChanged = std::move(changed);
    }
    const std::vector<float> mean = MeanTrace(prof);
    acSetTrace(mean.data(), int(mean.size()));
    // A gain of 0 is raised to 1 and automatic gain is switched off before the curve is loaded.
    if (prof.m_header.fGain == 0)
        prof.m_header.fGain = 1;
    prof.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    // The lock is free again here, and must be: OnAttachedGainChanged takes it, should the load
    // report a change.
    acLoadProfile(U16(path).c_str());
    return true;
}

void CloseGainProfileWindow(const std::string& fallback) {
    if (getWindowState())
        SaveAndCloseGainWindow(fallback, true);
}

void ForgetGainProfileTarget(const CF4Profile* prof) {
    std::lock_guard<std::mutex> lock(g_gainLock);
    // Compared first, so that a profile going away does not detach another one that the window now
    // drives.
    if (g_attachedProfile == prof) {
        g_attachedProfile = nullptr;
        g_attachedChanged = nullptr;
    }
}

void CDelvora32View::OnGainCurveWindow() {
    const std::string p = GetGainCurvePath(Doc()->GetPathName(), Doc());
    // Right after opening, only the path is kept. After a close the range is worked out again and
    // the view redrawn.
    if (ToggleGainProfileWindow(Doc()->m_profile, p)) {
        m_strGainCurvePath = p;
        return;
    }
    Doc()->m_profile.UpdateRange();
    Doc()->m_profile.m_nGainEditCount = 0;
    OnUpdate();
}

// ---------------------------------------------------------------- found objects

int CDelvora32View::OnDetectedObjects(int count, const int32_t* records) {
    // The old objects go first, so a call with no records simply clears the display.
    m_detectedObjects.clear();
    if (count > 0 && records) {
        // The colour turns stronger with the number of objects: 20 give a = 40 and red 155, green
        // and blue 40. From 70 on a stays 140 and red reaches 255, so the remainder by 256 does
        // not wrap for these counts.
        const int a = count >= 70 ? 140 : 2 * count;
        m_detectedColour = uint32_t((a + 115) % 256) | uint32_t(a) << 8 | uint32_t(a) << 16;
        // Two numbers per object, trace and sample. They are copied, so the caller's array is
        // needed only during the call.
        m_detectedObjects.assign(records, records + size_t(count) * 2);
    }
    update();
    return 0;
}

void CDelvora32View::DrawObjectMark(QPainter& p, int trace, int sample, uint32_t colour, int radius) {
    // Red sits in the lowest byte, then green, then blue.
    const QColor c(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
    const ViewMapping m = ScreenMapping();
    const QPointF centre = m.ToDevice(TraceToX(trace), SampleToY(trace, sample));
    p.save();
    p.setPen(QPen(c, radius));
    p.setBrush(c);
    // The radius is scaled separately in each direction, so a mark becomes an ellipse when the
    // view's two scales differ. The pen width is not scaled.
    p.drawEllipse(centre, radius * m.kx, radius * m.ky);
    p.restore();
}

void CDelvora32View::PaintOutsideOverlays(QPainter& p) {
    // Found objects follow the marks switch; the neural markers below are drawn regardless of it.
    // The test on i + 1 leaves out a half pair at the end.
    if (m_bShowMarks)
        for (size_t i = 0; i + 1 < m_detectedObjects.size(); i += 2)
            DrawObjectMark(p, m_detectedObjects[i], m_detectedObjects[i + 1], m_detectedColour, 10);
    if (m_pNeuroMarkers)
        m_pNeuroMarkers->Draw(p);
}

// ---------------------------------------------------------------- neural markers

void CDelvora32View::OnUpdateNeuroMarkers(CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(m_pNeuroMarkers != nullptr);
}

void CDelvora32View::OnNeuroMarkers() {
    if (m_pNeuroMarkers) {
        CNeuroMarkers* w = m_pNeuroMarkers;
        // Cleared before the delete, so that a paint during the destruction does not reach a
        // half-destroyed window through PaintOutsideOverlays.
        m_pNeuroMarkers = nullptr;
        delete w;
        update();
        return;
    }
    auto* w = new CNeuroMarkers(this);
    // The member is set only further down, so a window that failed to be created is deleted
    // without the view ever pointing to it.
    if (!w->Create()) {
        delete w;
        update();
        return;
    }
    CDelvora32Doc* doc = Doc();
    // Without a profile the window gets a null pointer, and the background removal below is
    // skipped as well.
    w->SetProfile(m_nProfileKind ? &doc->m_profile : nullptr, doc->GetPathName());
    w->show();
    m_pNeuroMarkers = w;
    if (m_nProfileKind) {
        // The undo step precedes the background removal, which alters the samples. The three
        // display modes are switched off before the view is drawn again.
        doc->SaveUndo(0);
        m_nSubPercent = 0;
        doc->m_profile.RemoveBackground(doc->m_nSubtractWindow, m_fAverSubScale, false);
        doc->m_profile.UpdateRange();
        m_bTruePositions = false;
        m_bTrueTraceZ = false;
        m_bGraphMode = false;
        OnUpdate();
    }
    update();
}

// Cuts the ties between this view and the shared windows. The gain window's target must be
// forgotten while the document's profile still exists. The map entries are emptied, so a later
// double click on this view's track leads nowhere.
void CDelvora32View::CloseOutsideWindows() {
    delete m_pNeuroMarkers;
    m_pNeuroMarkers = nullptr;
    ForgetGainProfileTarget(&Doc()->m_profile);
    for (MapTrackEntry& e : g_aMapTracks)
        if (e.view == this)
            e = MapTrackEntry{};
    ReleaseDetector();
}

} // namespace dlv
