/*
 * Builds the road report, one block or worksheet per kilometre, and moves the disk work off the
 * caller's thread. CAsphaltReport turns each call into a job; its thread runs the jobs in the
 * order they were queued on a CAsphaltReportFile that no other thread touches. That object opens
 * the output on the first kilometre, lays out HTML text or worksheet cells from the same row
 * helpers, and keeps the last kilometre's rows so that a continuation can replace its block. The
 * output takes its final name only when the report is finished, or when a new one is opened.
 */
#include "AsphaltReport.h"

#include "File.h"

#include "FileUtil.h"
#include "StringTable.h"
#include "XlsWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace dlv {

namespace {

std::string F(const char* fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Kilometre 12 and a distance of 345.4 give "K12+345".
std::string Chainage(int km, double distance)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "K%d+%.0f", km, distance);
    return buf;
}

// Index of the first result at or beyond the kilometre's start, 0 when none.
size_t FirstOfKm(const std::vector<AsphaltResult>& r, int km)
{
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].distance >= km * 1000.0)
            return i;
    return 0;
}

// The head of one block of the result table; the fourth column is the velocity's.
std::string Head(int h)
{
    static const unsigned kHeads[] = {72220, 72221, 72222};
    return h < 3 ? LoadString(kHeads[h]) : "Vel";
}

// The signature lines under a kilometre's table, the first with the tag that opens them.
const unsigned kSigners[] = {33193, 33194, 33195};
const unsigned kDate = 33196;

// A report text of the HTML as a cell of the workbook: without its leading tags, and
// without its trailing tags and the blanks before them.
std::string Untagged(std::string s)
{
    // "<pre><u>Name: </u> " loses its two leading tags here, then the loop below drops "</u>" and
    // the blank before it, which leaves "Name:".
    while (!s.empty() && s[0] == '<' && s.find('>') != std::string::npos)
        s.erase(0, s.find('>') + 1);
    for (size_t end = s.find_last_not_of(' '); end != std::string::npos && s[end] == '>';
         end = s.find_last_not_of(' ')) {
        const size_t open = s.rfind('<', end);
        if (open == std::string::npos)
            break;
        s.erase(open);
        // When nothing but blanks is left, npos + 1 wraps to 0 and the whole string is erased.
        s.erase(s.find_last_not_of(' ') + 1);
    }
    return s;
}

// The cells of one block of a result row: chainage, thickness, absolute
// distance and, with calibration, the velocity; blanks past the results.
std::vector<std::string> BlockCells(const std::vector<AsphaltResult>& r, size_t i, int km,
                                    const AsphaltReportOptions& o)
{
    const size_t n = o.velocity ? 4 : 3;
    if (i >= r.size())
        return std::vector<std::string>(n, " ");
    const AsphaltResult& a = r[i];
    const double t = a.bottom - a.top;
    std::vector<std::string> c;
    // Distances and km count from the start of recording, and startKm shifts only what is printed:
    // startKm 12, km 2 and 2345 m give "K14+345" here and 14345 in the absolute column.
    c.push_back(Chainage(o.startKm + km, a.distance - km * 1000.0));
    // Both limits are inclusive: with 1 and 21, a thickness of 21 is printed and 21.5 becomes
    // "N/A". KmStatistics does not apply them, so such rows still count in the mean and deviation.
    c.push_back(t > o.maxWidth || t < o.minWidth ? "N/A" : F("%.2f", t));
    c.push_back(F("%.0f", o.startKm * 1000.0 + a.distance));
    if (o.velocity)
        c.push_back(F("%.2f", a.velocity));
    return c;
}

std::string Td(const std::string& s)
{
    return "<td>" + s + "</td>";
}

} // namespace

CReportWorkbook::CReportWorkbook(int sheets)
{
    for (int i = 0; i < sheets; ++i)
        m_sheets.push_back({"Sheet" + std::to_string(i + 1), {}});
}

int CReportWorkbook::Add(const std::string& name)
{
    m_sheets.push_back({name, {}});
    return Count() - 1;
}

bool CReportWorkbook::Rename(int index, const std::string& name)
{
    Sheet* s = Get(index);
    if (!s)
        return false;
    s->name = name;
    return true;
}

// The pointer goes into the vector, so an Add may leave it dangling; fetch it again after adding a
// sheet.
CReportWorkbook::Sheet* CReportWorkbook::Get(int index)
{
    return index >= 0 && index < Count() ? &m_sheets[size_t(index)] : nullptr;
}

bool CReportWorkbook::Save(const std::string& path, std::string* error) const
{
    CXlsWorkbook book;
    for (const Sheet& s : m_sheets) {
        const int i = book.AddSheet(s.name);
        // The map's order is row by row, left to right, as the writer wants it.
        for (const auto& [rc, text] : s.cells)
            book.SetText(i, rc.first, rc.second, text);
    }
    return book.Save(path, error);
}

// The last result short of the kilometre decides the start, not the first one inside it: for km 1
// and distances 990, 1005, 998, 1010 only the last counts. Thicknesses 4 and 6 give a mean of 5
// and a deviation of 1, as the squares are divided by n and not n - 1. Without results from there
// on both values are 0.
std::pair<double, double> KmStatistics(const std::vector<AsphaltResult>& r, int km)
{
    size_t s = 0;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].distance < km * 1000.0)
            s = i + 1;
    if (s >= r.size())
        return {0, 0};
    const double n = double(r.size() - s);
    double sum = 0;
    for (size_t i = s; i < r.size(); ++i)
        sum += std::fabs(r[i].bottom - r[i].top);
    const double mean = sum / n;
    double sq = 0;
    for (size_t i = s; i < r.size(); ++i) {
        const double d = std::fabs(r[i].bottom - r[i].top) - mean;
        sq += d * d;
    }
    return {mean, std::sqrt(sq / n)};
}

std::string AsphaltReportDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // The leading blank keeps the date apart from the label written before it.
    std::strftime(buf, sizeof buf, " %Y-%m-%d", &tm);
    return buf;
}

// Ends a report still open, without the closing tags, so that the stream is closed and a workbook
// in memory is saved.
CAsphaltReportFile::~CAsphaltReportFile()
{
    Finish(false);
}

void CAsphaltReportFile::Error(const std::string& text, const std::string& caption)
{
    if (m_onError)
        m_onError(text, caption);
}

void CAsphaltReportFile::CloseHtml(bool tail)
{
    if (!m_file)
        return;
    if (tail)
        Put("</body></html>");
    // Put ignores the result of its writes, so this is where a full disk shows: ferror remembers
    // earlier failures and the flush brings out those still in the buffer.
    bool ok = std::fflush(m_file) == 0 && !std::ferror(m_file);
    int err = ok ? 0 : errno;
    if (std::fclose(m_file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    m_file = nullptr;
    // Commit comes after fclose, when the stream has handed over all its bytes. After a failed
    // flush or close it is skipped, so a damaged report does not take the final name.
    if (!ok || !m_htmlOut.Commit(&err)) {
        m_htmlOut.Abort();
        Error(m_strHtmlName + " " + ErrnoText(err ? err : EIO), "Error");
    }
}

// Ends the previous report before starting the next. m_strBookName keeps the old path until
// SaveBook has run, so a SetPath in the middle of a report takes effect only from the next file
// on.
bool CAsphaltReportFile::OpenFile()
{
    CloseHtml(false);
    SaveBook();
    m_bHaveLast = false;
    // The report is made beside its place and takes it when whole.
    int err = 0;
    // The stream gets a duplicate descriptor because fclose closes what it was given, while
    // m_htmlOut still needs its own handle to commit or abort.
    const int fd = m_htmlOut.Open(m_strPath, &err) ? ::dup(m_htmlOut.Handle()) : -1;
    m_file = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!m_file) {
        // Open reports through err; when it succeeded, the failure was that of dup or fdopen and
        // the code is in errno.
        err = err ? err : errno;
        // The stream owns the descriptor only once fdopen has succeeded; before that it must be
        // closed by hand.
        if (fd >= 0)
            ::close(fd);
        m_htmlOut.Abort();
        m_strBookName.clear();
        Error(m_strPath + " " + ErrnoText(err ? err : EIO), "Error");
        return false;
    }
    m_strHtmlName = m_strPath;
    m_strBookName = m_strPath;
    return true;
}

void CAsphaltReportFile::Put(const std::string& utf8)
{
    if (m_file)
        std::fwrite(utf8.data(), 1, utf8.size(), m_file);
}

// The workbook is dropped even when saving fails, so the error is reported once and there is no
// second attempt. With an empty name it is dropped unsaved.
void CAsphaltReportFile::SaveBook()
{
    if (!m_book)
        return;
    if (!m_strBookName.empty()) {
        std::string error;
        if (!m_book->Save(m_strBookName, &error))
            Error(m_strBookName + " " + error, "Error");
    }
    m_strBookName.clear();
    m_book.reset();
}

// Opens the output if none is running, decides whether these rows continue the last kilometre,
// then writes the block or sheet and remembers it for the next call. An empty list returns before
// anything is opened, so it creates no file.
bool CAsphaltReportFile::WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& o)
{
    if (results.empty())
        return true;
    const bool xls = o.type != 0;
    // A file closed by Finish is started anew, never written after its end.
    if (m_nFileState != 2 || (!m_file && !m_book)) {
        if (!OpenFile())
            return false;
        if (xls) {
            // The workbook replaces the file when it is saved: no text goes into it.
            std::fclose(m_file);
            m_file = nullptr;
            m_htmlOut.Abort();
            m_book = std::make_unique<CReportWorkbook>(3);
            m_nSheet = 0;
        } else
            Put("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                "<meta http-equiv=\"Content-Language\" content=\"ru\"><title>" +
                LoadString(72226) + "</title></head><body>\r");
        m_nFileState = 2;
    }
    // The rest of the kilometre just written joins it.
    const bool join = m_bHaveLast && km == m_nLastKm;
    std::vector<AsphaltResult> rows;
    if (join) {
        rows = m_lastRows;
        rows.insert(rows.end(), results.begin(), results.end());
    } else
        rows = results;
    if (!xls) {
        if (join && m_file) {
            // The flush must come before the cut: text still buffered would otherwise be written
            // after it. The seek then puts the stream back where the old block began.
            std::fflush(m_file);
            if (::ftruncate(::fileno(m_file), m_nLastOffset) != 0)
                Error(m_strHtmlName + " " + std::strerror(errno), "Error");
            std::fseek(m_file, m_nLastOffset, SEEK_SET);
        } else if (m_file)
            m_nLastOffset = std::ftell(m_file);
        WriteHtml(rows, km, o);
        if (m_file)
            std::fflush(m_file);
    } else {
        CReportWorkbook::Sheet* sheet = nullptr;
        if (join)
            sheet = m_book->Get(m_nLastSheet);
        else {
            // Sheet names of a workbook must differ: a kilometre passed again gets " (2)".
            const std::string base = std::to_string(o.startKm + km) + "km";
            std::string name = base;
            // Only sheets already used are compared. After each clash the scan starts over, since
            // the new name may be taken as well: with "5km" and "5km (2)" present, the third pass
            // ends at "5km (3)".
            for (int k = 2, i = 0; i < m_nSheet && i < m_book->Count(); ++i)
                if (m_book->Get(i)->name == name) {
                    name = base + " (" + std::to_string(k++) + ")";
                    i = -1;
                }
            // The first three kilometres take over the workbook's blank sheets; the fourth adds
            // one.
            if (m_nSheet < m_book->Count())
                m_book->Rename(m_nSheet, name);
            else
                m_book->Add(name);
            sheet = m_book->Get(m_nSheet);
            m_nLastSheet = m_nSheet;
            if (sheet)
                ++m_nSheet;
        }
        if (!sheet) {
            Error("Error Worksheet selection", "Error");
            return true;
        }
        // On a join the longer table moves the rows between blocks and the signature lines down,
        // so old cells would show through if they were kept.
        sheet->cells.clear();
        WriteSheet(*sheet, rows, km, o);
    }
    m_lastRows = std::move(rows);
    m_nLastKm = km;
    m_bHaveLast = true;
    return true;
}

// Results run down the first block of columns, then the second and the third, as in a printed
// list. The results must not be empty; WriteKm sees to that.
void CAsphaltReportFile::WriteHtml(const std::vector<AsphaltResult>& r, int km, const AsphaltReportOptions& o)
{
    const auto [mean, sd] = KmStatistics(r, km);
    Put("<strong>" + LoadString(72227) + "</strong> " + o.roadName + "<br>\r");
    Put(LoadString(33181) + "<br>\r");
    Put(LoadString(33182) + "<br>\r");
    Put("<table border=\"1\" width=\"100%\">");
    Put("<tr>" + Td(LoadString(33183)) + Td(LoadString(72231)) + Td(LoadString(72232)) + Td(F("%.2f", mean)) +
        Td(LoadString(72233)) + Td(F("%.2f", sd)) + "</tr>");
    Put("<tr>" + Td(LoadString(72234)) + Td("0.00") + Td(LoadString(72235)) + Td("0.00") + Td(LoadString(72236)) +
        "</tr>");
    Put("</table>");

    Put("<table border=\"1\" width=\"100%\"><tr>");
    for (int b = 0; b < 3; ++b)
        for (int h = 0; h < (o.velocity ? 4 : 3); ++h)
            Put(Td(Head(h)));
    Put("</tr>");
    const size_t i0 = FirstOfKm(r, km);
    // Rounded up to whole rows: 7 results give 3 rows, and the first row shows results 0, 3 and 6.
    // The third block's last two places are filled with blanks.
    const size_t rows = (r.size() - i0 + 2) / 3;
    for (size_t row = 0; row < rows; ++row) {
        Put("<tr>");
        for (size_t b = 0; b < 3; ++b)
            for (const std::string& c : BlockCells(r, i0 + b * rows + row, km, o))
                Put(Td(c));
        Put("</tr>");
    }

    Put("</table>");
    Put("<br>\r");
    for (unsigned s : kSigners)
        Put(LoadString(s));
    Put(LoadString(kDate));
    Put(AsphaltReportDate());
    Put("</u></pre>");
    Put("<br>\r");
    Put("<br>\r");
}

// The same layout as the HTML in fixed cells: rows 0 to 4 hold the heading and statistics, row 5
// the column heads, and results start at row 6.
void CAsphaltReportFile::WriteSheet(CReportWorkbook::Sheet& target, const std::vector<AsphaltResult>& r, int km,
                                    const AsphaltReportOptions& o)
{
    CReportWorkbook::Sheet* sheet = &target;
    const auto [mean, sd] = KmStatistics(r, km);
    sheet->SetText(0, 0, LoadString(72227) + o.roadName);
    sheet->SetText(1, 0, Untagged(LoadString(33181)));
    sheet->SetText(2, 0, Untagged(LoadString(33182)));
    sheet->SetText(3, 0, LoadString(33183));
    sheet->SetText(3, 2, LoadString(72231));
    sheet->SetText(3, 4, LoadString(72232));
    sheet->SetText(3, 6, F("%.2f", mean));
    sheet->SetText(3, 7, LoadString(72233));
    sheet->SetText(3, 9, F("%.2f", sd));
    sheet->SetText(4, 0, LoadString(72234));
    sheet->SetText(4, 2, "0.00");
    sheet->SetText(4, 3, LoadString(72235));
    sheet->SetText(4, 5, "0.00");
    sheet->SetText(4, 6, LoadString(72236));
    const int width = o.velocity ? 4 : 3;
    for (int b = 0; b < 3; ++b)
        for (int h = 0; h < width; ++h)
            sheet->SetText(5, b * width + h, Head(h));
    const size_t i0 = FirstOfKm(r, km);
    const size_t rows = (r.size() - i0 + 2) / 3;
    for (size_t row = 0; row < rows; ++row)
        for (size_t b = 0; b < 3; ++b) {
            const auto cells = BlockCells(r, i0 + b * rows + row, km, o);
            for (size_t h = 0; h < cells.size(); ++h)
                sheet->SetText(int(6 + row), int(b * width + h), cells[h]);
        }
    // Leaves one empty row under the table: 3 rows fill 6 to 8, and the signatures go to row 10.
    const int foot = int(rows) + 7;
    sheet->SetText(foot, 0, Untagged(LoadString(kSigners[0])));
    sheet->SetText(foot, 2, LoadString(kSigners[1]));
    sheet->SetText(foot, 4, LoadString(kSigners[2]));
    sheet->SetText(foot, 7, Untagged(LoadString(kDate)));
    sheet->SetText(foot, 8, AsphaltReportDate());
}

// May be called again without harm to the output: both steps do nothing when no file or workbook
// is open.
void CAsphaltReportFile::Finish(bool tail)
{
    // A workbook has no closing tags.
    CloseHtml(tail && !m_book);
    SaveBook();
    m_bHaveLast = false;
}

namespace {
// The hook is set on one thread and read on the writer thread.
std::mutex g_hookLock;
std::function<void()> g_writeHook;
} // namespace

void CAsphaltReport::SetWriteHook(std::function<void()> hook)
{
    std::lock_guard lock(g_hookLock);
    g_writeHook = std::move(hook);
}

// The thread must stay the last member: Run uses the queue, lock and conditions at once, and
// members are built in the order of their declaration.
CAsphaltReport::CAsphaltReport() : m_thread([this] { Run(); }) {}

// The closing job is queued before m_bStop is set, and Run leaves only with an empty queue, so
// nothing queued is lost. The join must come before the members the thread uses are destroyed.
CAsphaltReport::~CAsphaltReport()
{
    Post([](CAsphaltReportFile& f) { f.Finish(false); });
    {
        std::lock_guard lock(m_queueLock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CAsphaltReport::Post(std::function<void(CAsphaltReportFile&)> job)
{
    {
        std::lock_guard lock(m_queueLock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CAsphaltReport::Run()
{
    for (;;) {
        std::function<void(CAsphaltReportFile&)> job;
        {
            std::unique_lock lock(m_queueLock);
            // After a stop the remaining jobs are still taken one by one; an empty queue past this
            // wait means that m_bStop is set.
            m_wake.wait(lock, [&] { return m_bStop || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock that empties the queue, so WaitIdle cannot see an empty
            // queue while the last job is still to run.
            m_bBusy = true;
        }
        // Runs without the lock, so Post does not wait for the disk.
        job(m_file);
        {
            std::lock_guard lock(m_queueLock);
            m_bBusy = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }
}

// m_strPath is the caller's copy for Path(). The writer's path changes through the queue, so
// kilometres queued earlier are written before the change.
void CAsphaltReport::SetPath(const std::string& path)
{
    m_strPath = path;
    Post([path](CAsphaltReportFile& f) { f.SetPath(path); });
}

void CAsphaltReport::Restart()
{
    Post([](CAsphaltReportFile& f) { f.Restart(); });
}

void CAsphaltReport::SetErrorHandler(std::function<void(const std::string&, const std::string&)> handler)
{
    // Mutable so that the handler can be moved out of the job, which runs once.
    Post([h = std::move(handler)](CAsphaltReportFile& f) mutable { f.SetErrorHandler(std::move(h)); });
}

// True says only that the rows are queued; write failures reach the error handler, later and on
// the writer thread.
bool CAsphaltReport::WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& options)
{
    if (results.empty())
        return true;
    Post([rows = results, km, options](CAsphaltReportFile& f) {
        std::function<void()> hook;
        {
            std::lock_guard lock(g_hookLock);
            // Copied and then called outside the lock, so a slow hook does not block SetWriteHook.
            hook = g_writeHook;
        }
        if (hook)
            hook();
        f.WriteKm(rows, km, options);
    });
    return true;
}

// Must not be called from the error handler or the write hook: they run inside a job, which would
// then wait for its own end.
void CAsphaltReport::Finish(bool tail)
{
    Post([tail](CAsphaltReportFile& f) { f.Finish(tail); });
    // A report ends on the UI's side, never the worker's: waiting is allowed there.
    WaitIdle(std::chrono::hours(24));
}

// Jobs posted during the wait count too, so steady posting can use up the deadline.
bool CAsphaltReport::WaitIdle(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(m_queueLock);
    return m_idle.wait_for(lock, deadline, [&] { return m_jobs.empty() && !m_bBusy; });
}

} // namespace dlv
