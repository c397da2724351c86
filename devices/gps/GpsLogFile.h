#pragma once
// A GPS log file: created anew (replacing a file of the name), written one
// line at a time and flushed, so that a reader sees whole lines; moved
// beside a recording when it ends. Owned and written by one thread.
#include <cstdio>
#include <string>

namespace dlv {

class CGpsLogFile {
public:
    CGpsLogFile() = default;
    CGpsLogFile(const CGpsLogFile &) = delete;
    CGpsLogFile &operator=(const CGpsLogFile &) = delete;
    ~CGpsLogFile() { Close(); }
    bool Open(const std::string &path);
    bool IsOpen() const { return m_f != nullptr; }
    const std::string &Path() const { return m_path; }
    void Write(const std::string &bytes);
    // UTF-16 little-endian, without a byte-order mark.
    void Write(const std::u16string &text);
    void Close();
    std::FILE *Handle() const { return m_f; }

private:
    std::FILE *m_f = nullptr;
    std::string m_path;
};

// Moves from to to, replacing it; across file systems by copying. 0 or errno.
int MoveGpsFile(const std::string &from, const std::string &to);
// The text after the last point of the file name, "" when there is none or
// the point starts the name.
std::string LogExtensionOf(const std::string &path);
// "G-M": a spaced log as north, east and height offsets in metres from its
// first line, written beside it with the extension ".log2". False, with no
// file left, when a file fails or the first line's height is below 5.
bool GpsLogToMetres(const std::string &path);

} // namespace dlv
