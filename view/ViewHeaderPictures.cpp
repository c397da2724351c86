// The profile view's header, picture and table commands: editing the
// profile's header, attaching a picture, saving the view as a picture file,
// the layer-analysis text and the mark table as text or spreadsheet.
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "File.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "HeaderDlg.h"
#include "PictureFile.h"
#include "MessageSink.h"
#include "QtImageCodec.h"
#include "SeException.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "XlsWriter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

namespace {

constexpr unsigned kProfileHeader = 32797, kInsertPicture = 33033, kSavePicture = 32839, kLayerAnalysis = 33030,
                   kExportLabelTable = 265;

// Runs a command's body and reports an SE_Exception here instead of letting it leave the handler.
// A return inside the passed lambda ends only the lambda, which is how the commands below stop
// early.
template <class F>
void Guarded(F&& f) {
    try {
        RunGuardedCall(std::forward<F>(f));
    } catch (SE_Exception e) {
        e.Report();
    }
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension from the last '.', lower case ("" without one).
std::string ExtOf(const std::string& path) {
    // Only the name part is searched, so a dot in a folder name does not count. The result keeps
    // its dot: "/a.b/Line.JPG" gives ".jpg".
    const std::string name = FileNamePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

// The path without its extension, or the title when it has none.
std::string Proposal(const CDelvora32Doc& doc) {
    const std::string& path = doc.GetPathName();
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder, so "/a.b/line" is returned
    // whole while "/a/line.gpr" gives "/a/line". Only an empty path falls back to the title.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return path.empty() ? doc.GetTitle() : path;
    return path.substr(0, dot);
}

// The order is tied to the dialog's filter number, which counts from 1: filter 2 is "jpg".
// Reordering the list would change what a stored filter number means.
const char* const kPictureExt[] = {"bmp", "jpg", "gif", "png"};

// A write may take only part of the bytes, so the loop goes on from where it stopped: after 4096
// of 10000 the next call starts at byte 4096. An interrupted call is repeated; on another error
// errno is left for the caller to report.
bool WriteAllFd(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Puts the low byte of each unit first, whatever the machine's own order: U+0416 becomes the bytes
// 16 04.
std::string Utf16Bytes(const std::string& utf8) {
    std::string out;
    for (char16_t c : Utf8ToUtf16(utf8)) {
        out += char(c & 0xff);
        out += char(c >> 8);
    }
    return out;
}

} // namespace

const CDelvora32View::Table& CDelvora32View::HeaderPictureCommands() {
    static const Table table = {
        {kProfileHeader, &CDelvora32View::OnProfileHeader},
        {kInsertPicture, &CDelvora32View::OnInsertPicture, &CDelvora32View::OnUpdateProfileLive},
        {kSavePicture, &CDelvora32View::OnSavePicture},
        {kLayerAnalysis, &CDelvora32View::OnLayerAnalysis, &CDelvora32View::OnUpdateProfileLive},
        {kExportLabelTable, &CDelvora32View::OnExportLabelTable, &CDelvora32View::OnUpdateExportLabelTable},
    };
    return table;
}

void CDelvora32View::OnProfileHeader() {
    Guarded([&] {
        CDelvora32Doc* doc = Doc();
        const bool native = doc->m_nLiveProfile == 1;
        // The two profile kinds have different dialogs, so the same test decides the dialog, how
        // it is filled, how it is read back and what is recorded.
        CHeaderDlg dlg(native ? 203 : 139, this);
        if (native)
            FillHeaderDialog(dlg, doc->m_profile, doc->GetPathName());
        else
            FillHeaderDialog(dlg, doc->m_oldProfile, doc->GetPathName());
        if (dlg.exec() != QDialog::Accepted)
            return;
        // Taken after the dialog is accepted and before the header changes, so cancelling leaves
        // no undo step behind.
        if (!doc->SaveUndo(51942))
            return;
        if (native) {
            TakeHeaderDialog(dlg, doc->m_profile);
            m_dEpsilon = dlg.m_fEpsilon;
        } else {
            TakeHeaderDialog(dlg, doc->m_oldProfile);
            // The old format's dialog holds this value in tenths: 65 becomes 6.5.
            m_dEpsilon = dlg.m_nEpsilon10 * 0.1;
        }
        // The recorded values are read back from the header after the dialog has been taken over,
        // so the step holds what the profile now contains.
        if (native)
            RecordStep(32797, {double(doc->m_profile.m_header.fEpsilon), double(doc->m_profile.m_header.fThreshold)});
        else
            RecordStep(32797, {doc->m_oldProfile.m_header.Er10 * 0.1, double(doc->m_oldProfile.m_nThreshold)});
        if (m_bScaleMode)
            SetImageSize();
        doc->UpdateAllViews();
    });
}

void CDelvora32View::OnInsertPicture() {
    Guarded([&] {
        CDelvora32Doc* doc = Doc();
        FileAsk ask;
        const std::string& path = doc->GetPathName();
        // The last four characters are cut off as the extension; a path shorter than 5 would leave
        // no name, so the title is proposed instead.
        ask.proposal = path.size() < 5 ? doc->GetTitle() : path.substr(0, path.size() - 4);
        ask.filter = LoadString(51590);
        ask.folder = FolderPart(path);
        // The clamp keeps the index within 0 to 3 for an out-of-range filter number: 0 gives "bmp"
        // and 9 gives "png".
        ask.defExt = kPictureExt[std::clamp(m_nBmpFilter, 1, 4) - 1];
        std::string chosen = AskFilePath(ask);
        if (chosen.empty())
            return;
        const std::string ext = ExtOf(chosen);
        if (ext.empty())
            chosen += std::string(".") + ask.defExt;
        else if (ext != ".bmp" && ext != ".jpg" && ext != ".gif" && ext != ".png")
            chosen += std::string(".") + ask.defExt;
        // No undo step, but the picture is unsaved work: closing asks.
        if (doc->m_profile.AddPictureFromFile(chosen, 0))
            doc->SetModifiedFlag(true);
        m_thumbnails.clear();
        update();
    });
}

// Draws the view into a picture of its own instead of copying the window, so the whole image
// rectangle is covered whatever part is scrolled into sight.
QImage CDelvora32View::RenderPicture() {
    ViewMapping m;
    // Pixels per logical unit, taken from the screen: 1920 pixels over 480 units give 4. The inner
    // limits of 1 prevent a division by zero.
    m.kx = double(std::max(m_nScreenPixelsX, 1)) / std::max(m_nScreenSizeX, 1);
    m.ky = double(std::max(m_nScreenPixelsY, 1)) / std::max(m_nScreenSizeY, 1);
    // Adding left to right repeats the left margin on the other side: an image from 20 to 520
    // gives a width of 540 units. The height works the same way, with the absolute value covering
    // coordinates that run downward as negatives.
    const int w = int(std::lround((m_rcImage.right + m_rcImage.left) * m.kx));
    const int h = int(std::lround(std::abs(m_rcImage.top + m_rcImage.bottom) * m.ky));
    return PagePicture(w, h, palette().color(QPalette::Window), m, m_rcImage, m_image, m_fontScale, [&](QPainter& p) {
        // The extra scale stands at the second point's trace. With the image from 20 to 520 and
        // 1000 traces, trace 250 puts it at 20 + 250 * 500 / 1000 = 145. The test for m_nTraces
        // also guards this division.
        if (m_ptSecond.trace > 0 && m_ptSecond.sample > 0 && m_nTraces > 0)
            DrawVerticalScale(p, m,
                              m_rcImage.left + m_ptSecond.trace * (m_rcImage.right - m_rcImage.left) / m_nTraces);
        DrawDistanceScale(p, m, 0, 0);
        DrawVerticalScale(p, m, 0);
        if (m_bShowMarks)
            DrawMarks(p, m);
        if (m_bSight)
            DrawCursorCross(p, m);
    });
}

// The filter number goes in as the proposed format and comes back as the chosen one. An empty
// result means the user cancelled or declined to overwrite; the filter number is then left as it
// was.
std::string AskPicturePath(const std::string& proposal, const std::string& folder, int* filter) {
    FileAsk ask;
    ask.save = true;
    ask.proposal = proposal;
    ask.filter = LoadString(51590);
    ask.folder = folder;
    ask.defExt = kPictureExt[std::clamp(*filter, 1, 4) - 1];
    std::string chosen = AskFilePath(ask);
    if (chosen.empty())
        return {};
    std::string ext = ExtOf(chosen);
    if (ext != ".bmp" && ext != ".jpg" && ext != ".gif" && ext != ".png") {
        ext = std::string(".") + kPictureExt[std::clamp(*filter, 1, 4) - 1];
        chosen += ext;
        // The lengthened name is not the one picked in the dialog, so a file already standing
        // under it needs its own question. An existing file of zero length is replaced without
        // asking.
        struct stat st{};
        if (::stat(chosen.c_str(), &st) == 0 && st.st_size > 0 &&
            ShowMessage(StrFormat(LoadString(33078).c_str(), chosen.c_str()), "Achtung!", MsgIcon::Question,
                        MsgButtons::OkCancel) != MsgAnswer::Ok)
            return {};
    }
    // Stores the format for the next call: ".gif" stands at index 2 and sets the filter to 3.
    for (int i = 0; i < 4; ++i)
        if (ext == std::string(".") + kPictureExt[i])
            *filter = i + 1;
    return chosen;
}

QImage PagePicture(int w, int h, const QColor& background, const ViewMapping& m, const LRect& imageRect,
                   const QImage& image, const QFont& font, const std::function<void(QPainter&)>& over) {
    // An empty size gives a null image, which WritePictureFile reports as an error instead of
    // writing.
    if (w <= 0 || h <= 0)
        return {};
    QImage pic(w, h, QImage::Format_RGB888);
    pic.fill(background);
    QPainter p(&pic);
    p.setFont(font);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // When the vertical axis points up, the mapped corners come out in reverse order and the
    // rectangle has a negative height; normalizing puts them right for drawing.
    if (!image.isNull())
        p.drawImage(QRectF(m.ToDevice(imageRect.left, imageRect.top), m.ToDevice(imageRect.right, imageRect.bottom))
                        .normalized(),
                    image);
    // The caller's drawing comes last so that scales, marks and the cross lie on top of the image.
    over(p);
    return pic;
}

// The picture is encoded in memory first, so a failed encoding never touches the target file.
// False means that the user has already been shown the reason.
bool WritePictureFile(const QImage& pic, const std::string& chosen) {
    const std::string ext = ExtOf(chosen);
    std::string bytes;
    bool ok = !pic.isNull();
    // GIF goes through a separate encoder because Qt's own image plugins read that format but do
    // not write it.
    if (ok && ext == ".gif") {
        std::vector<uint8_t> gif;
        ok = QtImageCodec::EncodeGif(pic, gif);
        bytes.assign(gif.begin(), gif.end());
    } else if (ok) {
        QByteArray data;
        QBuffer buf(&data);
        buf.open(QIODevice::WriteOnly);
        // Any extension other than .bmp and .jpg is written as PNG here, so callers must settle
        // the extension beforehand, as AskPicturePath does.
        ok = pic.save(&buf, ext == ".bmp" ? "BMP" : ext == ".jpg" ? "JPEG" : "PNG");
        bytes.assign(data.constData(), size_t(data.size()));
    }
    if (!ok) {
        // The encoders only answer yes or no, so EINVAL stands in as the error to show.
        ShowMessage(StrFormat(LoadString(51642).c_str(), unsigned(EINVAL), std::strerror(EINVAL)), LoadString(128),
                    MsgIcon::Error);
        return false;
    }
    // Written beside the target and moved over it once whole; a full disk
    // is told in words, naming the file.
    if (!WriteFileAtomically(chosen, bytes)) {
        // If errno was left at 0, EIO is used, so the message still describes a failure.
        ShowMessage(FileErrorText(chosen, errno ? errno : EIO), LoadString(128), MsgIcon::Error);
        return false;
    }
    return true;
}

void CDelvora32View::OnSavePicture() {
    Guarded([&] {
        CDelvora32Doc* doc = Doc();
        const std::string chosen = AskPicturePath(Proposal(*doc), FolderPart(doc->GetPathName()), &m_nBmpFilter);
        if (chosen.empty())
            return;
        // Rendering waits until a path has been chosen, so cancelling costs no drawing.
        WritePictureFile(RenderPicture(), chosen);
    });
}

void CDelvora32View::OnLayerAnalysis() {
    Guarded([&] {
        CDelvora32Doc* doc = Doc();
        if (doc->m_nLiveProfile != 1)
            return;
        CF4Profile& p = doc->m_profile;
        // Beside the profile: there is no drive D: here.
        std::string folder = FolderPart(doc->GetPathName());
        // Without this a profile with no folder would give a path starting with "/P_", which lies
        // in the root directory.
        if (folder.empty())
            folder = ".";
        const std::string path = folder + "/P_" + doc->GetTitle() + ".txt";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            ShowMessage(StrFormat("Error opening file %s:\n\r %s", path.c_str(), std::strerror(errno)), LoadString(128),
                        MsgIcon::Error);
            return;
        }
        const int stride = CF4Profile::CalcStride(p.m_header.nSamples);
        std::string text;
        for (int t = 0; t < p.m_header.nTraces; ++t) {
            // Reset for each trace, so values from one trace can't carry over into the next line.
            float third = 0, a = 0, b = 0;
            p.AnalyzeLayer(t, 90, p.m_header.nSamples, &third, &a, &b);
            // Each line holds both layer bounds, their difference and the difference scaled by
            // time range over stride. With bounds 100 and 140, a range of 256 and a stride of 512,
            // the last column is 40 * 0.5 * 0.15 = 3.
            text += StrFormat("%f\t %f\t  %f\t %f\t  \n\r", a, b, b - a,
                              (b - a) * (double(p.m_header.nTimeRange) / stride) * 0.15);
        }
        const bool ok = WriteAllFd(fd, Utf16Bytes(text));
        // Kept before the file is closed, since close may set errno itself and the message would
        // then name the wrong error.
        const int err = errno;
        ::close(fd);
        if (!ok)
            ShowMessage(StrFormat("Error opening file %s:\n\r %s", path.c_str(), std::strerror(err)), LoadString(128),
                        MsgIcon::Error);
    });
}

void CDelvora32View::OnUpdateExportLabelTable(CCmdUI& ui) {
    ui.Enable((m_bRebarMode || m_bLabelSheet) && Doc()->m_nLiveProfile == 1);
}

// Fills one sheet with a summary above a numbered mark table and saves it. Returns 0 on success,
// -5 for a profile with fewer than two traces and -1 when saving fails, after showing the error.
int CDelvora32View::WriteRebarWorkbook(const std::string& pathIn, int minDepth, int maxDepth, int meanDepth,
                                       float stdDepth, const MarkPoint* marks, int count) {
    CF4Profile& p = Doc()->m_profile;
    if (p.m_header.nTraces < 2)
        return -5;
    std::string path = pathIn;
    // Another extension is kept and extended: "marks.txt" becomes "marks.txt.xls".
    if (Lower(ExtOf(path)) != ".xls")
        path += ".xls";
    CXlsWorkbook wb;
    const int s = wb.AddSheet(LoadString(40080));
    wb.AddSheet("Sheet2");
    const F4ProfileHeader& h = p.m_header;
    const FileTime created = Join(h.ftCreated);
    const std::time_t t = std::chrono::system_clock::to_time_t(FromFileTime(created));
    std::tm tmv{};
    localtime_r(&t, &tmv);
    char when[64];
    std::strftime(when, sizeof when, "%Y.%m.%d %H:%M", &tmv);
    wb.SetText(s, 0, 0, LoadString(40080));
    wb.SetText(s, 1, 0, LoadString(40081));
    wb.SetText(s, 1, 2, LoadString(40082));
    wb.SetText(s, 1, 4, LoadString(40083));
    wb.SetText(s, 1, 6, LoadString(40084));
    wb.SetText(s, 2, 0, when);
    wb.SetNumber(s, 2, 2, m_dEpsilon);
    wb.SetText(s, 2, 4, FromAnsiField(h.szObject, 40));
    wb.SetText(s, 3, 0, LoadString(40085));
    wb.SetInteger(s, 3, 2, maxDepth);
    wb.SetText(s, 3, 4, LoadString(40087));
    wb.SetInteger(s, 3, 6, meanDepth);
    wb.SetText(s, 4, 0, LoadString(40086));
    wb.SetInteger(s, 4, 2, minDepth);
    wb.SetText(s, 4, 4, LoadString(40088));
    wb.SetNumber(s, 4, 6, stdDepth);
    // Column headings are written only for groups in use: 27 marks need one, 28 need two and 55
    // need three. An empty table still gets one heading.
    const int groups = count > 54 ? 3 : count > 27 ? 2 : 1;
    for (int g = 0; g < groups; ++g) {
        wb.SetText(s, 5, 3 * g, "NO.");
        wb.SetText(s, 5, 3 * g + 1, LoadString(40089));
        wb.SetText(s, 5, 3 * g + 2, LoadString(40090));
    }
    // Cells go row by row: entry k, k + 27 and k + 54 share row 6 + k.
    for (int k = 0; k < 27; ++k)
        for (int g = 0; g < 3; ++g) {
            // Row k = 2 in group g = 1 holds entry 29, which goes to row 8 from column 3 on and is
            // numbered 30.
            const int e = k + 27 * g;
            // The sheet has room for 3 groups of 27, so marks past the 81st are not written.
            if (e >= count || e >= 81)
                continue;
            wb.SetInteger(s, 6 + k, 3 * g, e + 1);
            wb.SetInteger(s, 6 + k, 3 * g + 1, marks[e].x);
            wb.SetInteger(s, 6 + k, 3 * g + 2, marks[e].y);
        }
    // The last table row is 6 + 26 = 32, so this line stands directly below a full table.
    wb.SetText(s, 33, 0, LoadString(40091));
    std::string error;
    if (!wb.Save(path, &error)) {
        ShowMessage(error, LoadString(128), MsgIcon::Error);
        return -1;
    }
    return 0;
}

// Collects the marks and their depth figures once, then writes either the workbook or a text
// table. The text has a title, a rebar summary when that mode is on, the mark rows and, again for
// rebar, the header's comment fields.
void CDelvora32View::OnExportLabelTable() {
    Guarded([&] {
        CDelvora32Doc* doc = Doc();
        CF4Profile& p = doc->m_profile;
        if (doc->m_nLiveProfile != 1 || p.m_header.nTraces <= 1)
            return;
        const bool rebar = m_bRebarMode;
        FileAsk ask;
        ask.save = true;
        ask.proposal = Proposal(*doc);
        ask.defExt = rebar ? "xls" : "txt";
        ask.filter = LoadString(rebar ? 40079 : 51902);
        ask.title = doc->GetTitle();
        ask.folder = FolderPart(doc->GetPathName());
        std::string path = AskFilePath(ask);
        if (path.empty())
            return;
        if (ExtOf(path).empty())
            path += rebar ? ".xls" : ".txt";
        std::vector<MarkPoint> marks(1024);
        // Two coordinates belong to each mark, so this holds twice the 1024 marks that
        // CollectMarks is allowed to return.
        std::vector<double> coords(2048);
        QStringList texts;
        const int n = CollectMarks(marks.data(), coords.data(), 1024, &texts);
        long long sum = 0;
        int mn = 0, mx = 0;
        for (int i = 0; i < n; ++i) {
            sum += marks[size_t(i)].y;
            // The first mark sets both limits; starting from 0 would leave the minimum at 0 for
            // marks that all lie deeper.
            mn = i ? std::min(mn, marks[size_t(i)].y) : marks[size_t(i)].y;
            mx = i ? std::max(mx, marks[size_t(i)].y) : marks[size_t(i)].y;
        }
        // The mean is cut to a whole number: depths 100, 105 and 111 sum to 316 and give 105. No
        // marks give 0 instead of a division by zero.
        const int mean = n ? int(sum / n) : 0;
        double sq = 0;
        for (int i = 0; i < n; ++i)
            sq += double(marks[size_t(i)].y - mean) * (marks[size_t(i)].y - mean);
        // The extension of the final path decides the format, not the mode, so a rebar table can
        // also be saved as text. ExtOf lowers the case, so ".XLS" counts too.
        if (ExtOf(path) == ".xls") {
            const float sd = n ? float(std::sqrt(sq / n) / n) : 0.f;
            WriteRebarWorkbook(path, mn, mx, mean, sd, marks.data(), n);
            return;
        }
        const F4ProfileHeader& h = p.m_header;
        const bool geo = (h.dwFlags & F4F_GEOREF) != 0;
        std::string out;
        if (n > 0)
            out += StrFormat(LoadString(51903).c_str(), path.c_str()) + "\r\n\r\n";
        if (rebar) {
            out += LoadString(51846) + "\r\n";
            const std::time_t t = std::chrono::system_clock::to_time_t(FromFileTime(Join(h.ftCreated)));
            std::tm tmv{};
            localtime_r(&t, &tmv);
            char d[32], tm[32];
            std::strftime(d, sizeof d, "%Y/%m/%d", &tmv);
            std::strftime(tm, sizeof tm, "%X", &tmv);
            int sightPos = 0, sightDepth = 0;
            if (m_bSight) {
                const auto& th = p.m_pTraceHeaders;
                // With true positions on, the place comes from the trace's own header, provided
                // the trace exists there. Otherwise it is trace number times step: trace 40 at
                // step 25 gives 1000.
                sightPos = m_bTruePositions && size_t(m_nSightTrace) < th.size() ? th[size_t(m_nSightTrace)].nPosition
                                                                                  : m_nSightTrace * h.nStepX;
                // The sample is held within 0 to 511 before it indexes the depth table. The value
                // is scaled by ten and cut to a whole number, so 12.34 gives 123.
                sightDepth = int(p.m_depth[std::min(std::max(m_nSightSample, 0), 511)] * 10);
            }
            const auto& th = p.m_pTraceHeaders;
            const int firstPos = m_bTruePositions && size_t(m_nFirstTrace) < th.size() ? th[size_t(m_nFirstTrace)].nPosition
                                                                                        : m_nFirstTrace * h.nStepX;
            out += StrFormat(LoadString(51847).c_str(), d, tm, double(h.fGain), m_dEpsilon, firstPos, sightPos,
                             sightDepth) +
                   "\r\n\r\n";
            for (const QString& line : RebarStatistics(marks.data(), n))
                out += line.toStdString() + "\r\n";
            out += "\r\n\r\n";
        }
        // The heading depends on the same flag as the rows below; a new column has to be added to
        // both.
        out += LoadString(geo ? 40093 : 51836);
        for (int i = 0; i < n; ++i) {
            // The list of texts may be shorter than the number of marks; those without one get an
            // empty last column.
            const std::string text = i < texts.size() ? texts[i].toStdString() : std::string();
            if (geo)
                out += StrFormat("\r\n%d\t%d\t%d\t%.7f\t%.7f\t%s\t  ", i + 1, marks[size_t(i)].x, marks[size_t(i)].y,
                                 coords[size_t(2 * i)] / 60, coords[size_t(2 * i + 1)] / 60, text.c_str());
            else
                out += StrFormat("\r\n%d\t%d\t%d\t%s\t  ", i + 1, marks[size_t(i)].x, marks[size_t(i)].y, text.c_str());
        }
        if (rebar) {
            out += "\r\n\r\n" + LoadString(51835) + "\r\n\r\n";
            for (const char* f : {h.szObject, h.szComment1, h.szComment2, h.szComment3})
                out += FromAnsiField(f, 40) + "\r\n";
            out += "\r\n\r\n";
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAllFd(fd, Utf8ToAnsi(out))) {
            // Saved first because closing the file could overwrite it. The same branch serves a
            // failed open, where there is nothing to close.
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            ShowMessage(path + "\n" + std::strerror(err), LoadString(128), MsgIcon::Error);
            return;
        }
        ::close(fd);
    });
}

} // namespace dlv
