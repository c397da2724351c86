#include "AsphaltReport.h"

#include "XlsWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace dlv {

namespace {

std::string F(const char* fmt, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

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

const char* const kHeads[] = {"Доля", "Толщина (см)", "Точное расстояние (м)", "Vel"};
const char* const kSigners[] = {"Люди: ___________      ", "Рецензент: ___________       ",
                                "Ответственное лицо: ___________       "};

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
    c.push_back(Chainage(o.startKm + km, a.distance - km * 1000.0));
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
    std::strftime(buf, sizeof buf, " %Y-%m-%d", &tm);
    return buf;
}

CAsphaltReport::~CAsphaltReport()
{
    Finish(false);
}

void CAsphaltReport::Error(const std::string& text, const std::string& caption)
{
    if (m_onError)
        m_onError(text, caption);
}

bool CAsphaltReport::OpenFile()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    SaveBook();
    m_file = std::fopen(m_strPath.c_str(), "w+b");
    if (!m_file) {
        const int err = errno;
        m_strBookName.clear();
        Error(m_strPath + " " + std::strerror(err), "Error");
        return false;
    }
    m_strBookName = m_strPath;
    return true;
}

void CAsphaltReport::Put(const std::string& utf8)
{
    if (m_file)
        std::fwrite(utf8.data(), 1, utf8.size(), m_file);
}

void CAsphaltReport::SaveBook()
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

bool CAsphaltReport::WriteKm(const std::vector<AsphaltResult>& results, int km, const AsphaltReportOptions& o)
{
    if (results.empty())
        return true;
    // A file closed by Finish is started anew, never written after its end.
    if (m_nFileState != 2 || !m_file) {
        if (!OpenFile())
            return false;
        if (o.type == 0)
            Put("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                "<meta http-equiv=\"Content-Language\" content=\"ru\"><title>Дорожные данные</title>"
                "</head><body>\r");
        m_nFileState = 2;
    }
    if (o.type == 0)
        WriteHtml(results, km, o);
    else
        WriteSheet(results, km, o);
    if (m_file)
        std::fflush(m_file);
    return true;
}

void CAsphaltReport::WriteHtml(const std::vector<AsphaltResult>& r, int km, const AsphaltReportOptions& o)
{
    const auto [mean, sd] = KmStatistics(r, km);
    Put("<strong>Название проекта:</strong> " + o.roadName + "<br>\r");
    Put("<strong>Строительство блока:</strong><br>\r");
    Put("<strong>Научный руководитель:</strong><br>\r");
    Put("<table border=\"1\" width=\"100%\">");
    Put("<tr>" + Td("Структурное имя слоя: ") + Td("Поверхность асфальта") + Td("Средняя толщина (см)") +
        Td(F("%.2f", mean)) + Td("Стандартное отклонение") + Td(F("%.2f", sd)) + "</tr>");
    Put("<tr>" + Td("Толщина представительное значение (см)") + Td("0.00") + Td("Конструкционная толщина (см)") +
        Td("0.00") + Td("Вывод") + "</tr>");
    Put("</table>");

    Put("<table border=\"1\" width=\"100%\"><tr>");
    for (int b = 0; b < 3; ++b)
        for (int h = 0; h < (o.velocity ? 4 : 3); ++h)
            Put(Td(kHeads[h]));
    Put("</tr>");
    const size_t i0 = FirstOfKm(r, km);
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
    Put("<pre>");
    for (const char* s : kSigners)
        Put(s);
    Put("Дата: <u>");
    Put(AsphaltReportDate());
    Put("</u></pre>");
    Put("<br>\r");
    Put("<br>\r");
}

void CAsphaltReport::WriteSheet(const std::vector<AsphaltResult>& r, int km, const AsphaltReportOptions& o)
{
    if (!m_book) {
        m_book = std::make_unique<CReportWorkbook>(3);
        m_nSheet = 0;
    }
    // A kilometre split over two tables gets a second sheet: sheet names
    // of a workbook must differ.
    const std::string base = std::to_string(o.startKm + km) + "km";
    std::string name = base;
    for (int k = 2, i = 0; i < m_nSheet && i < m_book->Count(); ++i)
        if (m_book->Get(i)->name == name) {
            name = base + " (" + std::to_string(k++) + ")";
            i = -1;
        }
    if (m_nSheet < m_book->Count())
        m_book->Rename(m_nSheet, name);
    else
        m_book->Add(name);
    CReportWorkbook::Sheet* sheet = m_book->Get(m_nSheet);
    if (!sheet) {
        Error("Error Worksheet selection", "Error");
        return;
    }
    ++m_nSheet;
    const auto [mean, sd] = KmStatistics(r, km);
    sheet->SetText(0, 0, "Название проекта:" + o.roadName);
    sheet->SetText(1, 0, "Строительство блока:");
    sheet->SetText(2, 0, "Научный руководитель:");
    sheet->SetText(3, 0, "Структурное имя слоя: ");
    sheet->SetText(3, 2, "Поверхность асфальта");
    sheet->SetText(3, 4, "Средняя толщина (см)");
    sheet->SetText(3, 6, F("%.2f", mean));
    sheet->SetText(3, 7, "Стандартное отклонение");
    sheet->SetText(3, 9, F("%.2f", sd));
    sheet->SetText(4, 0, "Толщина представительное значение (см)");
    sheet->SetText(4, 2, "0.00");
    sheet->SetText(4, 3, "Конструкционная толщина (см)");
    sheet->SetText(4, 5, "0.00");
    sheet->SetText(4, 6, "Вывод");
    const int width = o.velocity ? 4 : 3;
    for (int b = 0; b < 3; ++b)
        for (int h = 0; h < width; ++h)
            sheet->SetText(5, b * width + h, kHeads[h]);
    const size_t i0 = FirstOfKm(r, km);
    const size_t rows = (r.size() - i0 + 2) / 3;
    for (size_t row = 0; row < rows; ++row)
        for (size_t b = 0; b < 3; ++b) {
            const auto cells = BlockCells(r, i0 + b * rows + row, km, o);
            for (size_t h = 0; h < cells.size(); ++h)
                sheet->SetText(int(6 + row), int(b * width + h), cells[h]);
        }
    const int foot = int(rows) + 7;
    sheet->SetText(foot, 0, kSigners[0]);
    sheet->SetText(foot, 2, kSigners[1]);
    sheet->SetText(foot, 4, kSigners[2]);
    sheet->SetText(foot, 7, "Дата:");
    sheet->SetText(foot, 8, AsphaltReportDate());
}

void CAsphaltReport::Finish(bool tail)
{
    if (m_file) {
        if (tail && !m_book)
            Put("</body></html>");
        std::fclose(m_file);
        m_file = nullptr;
    }
    SaveBook();
}

} // namespace dlv
