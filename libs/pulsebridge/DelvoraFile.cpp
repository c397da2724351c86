#include "DelvoraFile.h"

#include "Codepage.h"
#include "FileTime.h"
#include "FileUtil.h"
#include "NumText.h"
#include "Paths.h"
#include "PlbLink.h"
#include "PlbStrings.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plb {
namespace {

constexpr uint32_t kMagic = 0xFEDCBA98u;
// Shown at offset 144 when there are no options: any fixed name of the antenna.
constexpr const char* kDefaultAntenna = "GPR antenna";

bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || s.size() - i <= size_t(n))
            return false; // a lead byte that is none, or a sequence cut by the end
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) >> 6) != 2)
                return false;
        i += size_t(n) + 1;
    }
    return true;
}

// The options file as key -> value; false when it is missing. Written by hand
// in either UTF-8 or the legacy code page.
bool ReadOptions(std::map<std::string, std::string>& out) {
    std::ifstream in(PlbOptionsPath(), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!ValidUtf8(line))
            line = dlv::AnsiToUtf8(line);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        out[dlv::TrimBlanks(line.substr(0, eq))] = dlv::TrimBlanks(line.substr(eq + 1));
    }
    return true;
}

void Put32(uint8_t* h, int off, int32_t v) { std::memcpy(h + off, &v, 4); }
void PutF(uint8_t* h, int off, float v) { std::memcpy(h + off, &v, 4); }
void Put64(uint8_t* h, int off, int64_t v) { std::memcpy(h + off, &v, 8); }
void PutText(uint8_t* h, int off, const std::string& utf8) {
    dlv::ToAnsiField(utf8, reinterpret_cast<char*>(h + off), 40);
}

void PutTime(uint8_t* h) {
    const int64_t now = dlv::FileTimeNow();
    Put64(h, 80, now);
    Put64(h, 88, now);
}

struct Field {
    const char* key;
    int offset;
    char kind; // i int32, f float32, l int64, t 40-byte text
};

const Field kHeaderFields[] = {
    {"Версия", 4, 'i'},
    {"Номер профиля", 8, 'i'},
    {"Номер серии", 12, 'i'},
    {"Номер профиля в серии", 16, 'i'},
    {"Флаги", 20, 'i'},
    {"Точек в трассе", 28, 'i'},
    {"Текстовые метки", 32, 'i'},
    {"Длительность трассы", 36, 'i'},
    {"Епсилон", 40, 'f'},
    {"Шаг перемещенеия по Х", 44, 'i'},
    {"Шаг перемещения по Y", 48, 'i'},
    {"Количество профилей в наборе(для трехмерных)", 52, 'i'},
    {"Начальная координата", 48, 'l'},
    {"Начальная координата Х", 56, 'l'},
    {"Начальная координата У", 64, 'l'},
    {"Начальная координата Z", 72, 'l'},
    {"База между антенами", 96, 'i'},
    {"Начальное время приема(отрезаемое)", 100, 'i'},
    {"Положение сигнала ПП", 104, 'i'},
    {"Порог СПП", 108, 'f'},
    {"Макс. коэфициент разгона", 112, 'f'},
    {"Глубина окна выравнивания", 116, 'i'},
    {"Ширина окна выравнивания", 120, 'i'},
    {"Белая граница", 124, 'i'},
    {"Черная граница", 128, 'i'},
    {"Режим сканирования", 132, 'i'},
    {"Коэфициент накопления", 136, 'i'},
    {"Сдвиг", 140, 'i'},
    {"Имя антены", 144, 't'},
    {"Оператор", 184, 't'},
    {"Объект", 224, 't'},
    {"Коментарий1", 264, 't'},
    {"Коментарий2", 304, 't'},
    {"Коментарий3", 344, 't'},
};

int32_t ToInt(const std::string& v) { return int32_t(std::strtol(v.c_str(), nullptr, 10)); }

} // namespace

namespace {
RecordDialogHooks g_recordDialog;
TraceWindowOpener g_traceWindow = nullptr;
std::atomic<TraceWindowFeeder> g_traceFeed{nullptr};
} // namespace

void SetRecordDialogHooks(RecordDialogHooks hooks) { g_recordDialog = hooks; }
RecordDialogHooks RecordDialog() { return g_recordDialog; }
void SetTraceWindowHook(TraceWindowOpener opener) { g_traceWindow = opener; }
TraceWindowOpener TraceWindowHook() { return g_traceWindow; }
void SetTraceWindowFeed(TraceWindowFeeder feeder) { g_traceFeed = feeder; }
TraceWindowFeeder TraceWindowFeed() { return g_traceFeed.load(); }

std::string PlbOptionsPath() { return dlv::ReadIniPath("PlbOptions.ini"); }

void ReadRecordingOptions(PlbLink& link) {
    std::map<std::string, std::string> o;
    link.maxTracesPerFile = 45000;
    link.sampleSizeMm = 5;
    link.extraOffsetBytes = 0;
    if (!ReadOptions(o))
        return;
    auto get = [&](const char* key, int32_t& field) {
        auto it = o.find(key);
        if (it != o.end())
            field = ToInt(it->second);
    };
    get("Максимальное колличество трасс", link.maxTracesPerFile);
    get("Размер отсчета,мм", link.sampleSizeMm);
    get("Дополнительные байты смещения", link.extraOffsetBytes);
    // Zero or fewer traces per file would roll over at every trace.
    link.maxTracesPerFile = std::max(link.maxTracesPerFile, 1);
}

DelvoraFile& DelvoraFile::Instance() {
    static DelvoraFile file;
    return file;
}

void DelvoraFile::CreateFileHeader(PlbLink& link) {
    std::memset(m_header, 0, sizeof m_header);
    uint8_t* h = m_header;
    std::map<std::string, std::string> o;
    if (!ReadOptions(o)) {
        for (int off : {4, 8, 12, 16})
            Put32(h, off, 1);
        Put32(h, 20, 1024);
        Put32(h, 28, 512);
        Put32(h, 36, 50);
        PutF(h, 40, 10.0f);
        Put32(h, 44, 1);
        Put32(h, 124, -1000);
        Put32(h, 128, 1000);
        PutText(h, 144, kDefaultAntenna);
        PutText(h, 184, "Вагон");
        PutText(h, 224, "Ж/Д полотно");
        link.maxTracesPerFile = 45000;
        link.extraOffsetBytes = 0;
        link.sampleSizeMm = 1;
    } else {
        for (const Field& f : kHeaderFields) {
            auto it = o.find(f.key);
            if (it == o.end())
                continue;
            const std::string& v = it->second;
            switch (f.kind) {
            case 'i': Put32(h, f.offset, ToInt(v)); break;
            case 'f': PutF(h, f.offset, std::strtof(v.c_str(), nullptr)); break;
            case 'l': Put64(h, f.offset, std::strtoll(v.c_str(), nullptr, 10)); break;
            default: PutText(h, f.offset, v); break;
            }
        }
        auto range = o.find("Множитель развертки");
        if (range != o.end())
            if (PlbChannelRecord* r = CurrentRecord(link))
                r->rangeFactor = ToInt(range->second);
    }
    Put32(h, 0, int32_t(kMagic));
    // The records below are version 1 with 512 samples, whatever the options say.
    Put32(h, 4, 1);
    Put32(h, 28, 512);
    Put32(h, 24, kOpenFileTraces);
    PutTime(h);
}

bool DelvoraFile::PutLocked(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = dlv::StrFormat(dlv::LoadString(str::kRecordWriteError).c_str(), m_path.c_str(),
                                     dlv::ErrnoText(n < 0 ? errno : ENOSPC).c_str());
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

void DelvoraFile::CloseLocked() {
    if (m_fd < 0)
        return;
    // Only whole traces stay: a trace cut by a failed write is dropped.
    const off_t whole = off_t(kGprHeaderSize + 256 * 4 + 512 * 4) + off_t(m_traces) * kGprTraceBytes;
    (void)::ftruncate(m_fd, whole);
    (void)::pwrite(m_fd, &m_traces, 4, 24);
    const bool synced = ::fsync(m_fd) == 0;
    ::close(m_fd);
    m_fd = -1;
    if (!synced || ::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        if (m_error.empty())
            m_error = dlv::StrFormat(dlv::LoadString(str::kRecordWriteError).c_str(), m_path.c_str(),
                                     dlv::ErrnoText(errno).c_str());
        ::unlink(m_tempPath.c_str());
    }
}

bool DelvoraFile::OpenLocked(PlbLink& link, const std::string& path) {
    CloseLocked();
    m_traces = 0;
    m_path = path;
    m_tempPath = path + ".part";
    CreateFileHeader(link);
    m_fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false; // traces are then not written
    m_error.clear();
    uint32_t palette[256];
    for (uint32_t k = 0; k < 256; ++k) {
        const uint32_t g = 255 - k;
        palette[k] = g | (g << 8) | (g << 16);
    }
    std::vector<float> gain(512, 1.0f);
    if (!PutLocked(m_header, sizeof m_header) || !PutLocked(palette, sizeof palette) ||
        !PutLocked(gain.data(), gain.size() * 4)) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_tempPath.c_str());
        link.SetStatusText(m_error);
        return false;
    }
    return true;
}

bool DelvoraFile::OpenFile(PlbLink& link, const std::string& path) {
    std::lock_guard lock(m_mutex);
    return OpenLocked(link, path);
}

std::string DelvoraFile::FileName(const PlbLink& link) const {
    return link.basePath + dlv::StrFormat("%04d_%04d.gpr", link.seriesNumber.load(), link.fileNumber.load());
}

bool DelvoraFile::StartRecording(PlbLink& link, const std::string& name) {
    std::lock_guard lock(m_mutex);
    // The name without its extension; dots in folder names stay.
    const size_t slash = name.rfind('/');
    const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    link.basePath = name.substr(0, dot);
    const size_t cut = link.basePath.rfind('/');
    link.outputFolder = cut == std::string::npos ? std::string() : link.basePath.substr(0, cut);
    link.outputName = cut == std::string::npos ? link.basePath : link.basePath.substr(cut + 1);
    link.tracesInFile = 0;
    link.fileNumber = 0;
    link.seriesNumber = 0;
    link.recordHavePrev = false;
    link.SetStatusText(dlv::LoadString(str::kStatusNormal));
    link.initState = 0;
    return OpenLocked(link, FileName(link));
}

void DelvoraFile::WriteTrace(PlbLink& link, uint16_t counter, int32_t channelPosition, const int16_t* samples) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    uint8_t record[kGprTraceBytes]{};
    if (link.tracesInFile >= link.maxTracesPerFile) {
        m_traces = link.tracesInFile.load();
        CloseLocked();
        if (++link.fileNumber > 9999) {
            link.fileNumber = 0;
            ++link.seriesNumber;
        }
        link.tracesInFile = 0;
        link.basePosition += link.position;
        link.position = 0;
        if (!OpenLocked(link, FileName(link)))
            return;
        // The start of the next file: where the last one ended. Set after the
        // header is made again, which would otherwise reset it.
        Put64(m_header, 48, link.basePosition);
        Put64(m_header, 56, link.basePosition);
        (void)::pwrite(m_fd, m_header + 48, 16, 48);
    }
    if (link.recordHavePrev && counter == link.recordPrevCounter)
        return;
    const uint16_t d = uint16_t(counter - link.recordPrevCounter);
    link.recordPrevCounter = counter;
    link.recordHavePrev = true;
    link.position += d;
    Put32(record, 8, link.position.load());
    Put32(record, 24, channelPosition);
    if (samples)
        for (int i = 0; i < 511; ++i) {
            const float v = float(samples[i]);
            std::memcpy(record + 36 + 4 * i, &v, 4);
        }
    if (!PutLocked(record, sizeof record)) {
        // A failed write ends the recording; the whole traces so far stay.
        link.SetStatusText(m_error);
        CloseLocked();
        return;
    }
    ++link.tracesInFile;
    m_traces = link.tracesInFile.load();
    ++m_total;
}

void DelvoraFile::Detach(PlbLink& link) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    m_traces = link.tracesInFile.load();
    CloseLocked();
    ++link.seriesNumber;
    link.tracesInFile = 0;
    link.basePosition += link.position;
    link.position = 0;
}

void DelvoraFile::Close() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

bool DelvoraFile::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

std::string DelvoraFile::CurrentPath() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

std::string DelvoraFile::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

int64_t DelvoraFile::TracesWritten() const {
    std::lock_guard lock(m_mutex);
    return m_total;
}

} // namespace plb
