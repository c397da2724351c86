#pragma once
// DelvoraFile: writes the traces the link receives into native profile files
// (version 1 ".gpr"), starting a new file every maxTracesPerFile traces. A
// file in progress carries a temporary name and gets its own only when it is
// closed whole, so a recording file is complete or absent.
#include <cstdint>
#include <mutex>
#include <string>

namespace plb {

struct PlbLink;

inline constexpr int kGprHeaderSize = 512;
inline constexpr int kGprTraceBytes = 36 + 512 * 4;
// Traces the header carries until the file is closed.
inline constexpr int32_t kOpenFileTraces = 45000;

// "PlbOptions.ini": the user's copy, else the one beside the library; key=value lines.
std::string PlbOptionsPath();
// The recording options read when a link state is made.
void ReadRecordingOptions(PlbLink& link);

class DelvoraFile {
public:
    static DelvoraFile& Instance();
    // The library unloads: an open file is closed with its count.
    ~DelvoraFile() { Close(); }

    // Fills the header block from "PlbOptions.ini" (or its defaults).
    void CreateFileHeader(PlbLink& link);
    // Closes the current file and opens path; false leaves no file open.
    bool OpenFile(PlbLink& link, const std::string& path);
    // The first file of a recording named name: base path, counters, status.
    bool StartRecording(PlbLink& link, const std::string& name);
    // One received trace: counter of the trace, its channel position and 511
    // samples (nullptr writes zeros).
    void WriteTrace(PlbLink& link, uint16_t counter, int32_t channelPosition, const int16_t* samples);
    // Closes the current file with its trace count (the end of a series).
    void Detach(PlbLink& link);
    // Closes the current file with its trace count, whatever else happens.
    void Close();

    bool IsOpen() const;
    // basePath followed by the current "%04d_%04d.gpr".
    std::string CurrentPath() const;
    // The last write error, empty while recording goes well.
    std::string Error() const;
    // Traces written since the recorder was made (every file).
    int64_t TracesWritten() const;
    const uint8_t* Header() const { return m_header; }

private:
    bool OpenLocked(PlbLink& link, const std::string& path);
    void CloseLocked();
    bool PutLocked(const void* data, size_t size);
    std::string FileName(const PlbLink& link) const;

    mutable std::mutex m_mutex;
    int m_fd = -1;
    std::string m_path, m_tempPath;
    int32_t m_traces = 0; // in the open file
    int64_t m_total = 0;
    std::string m_error;
    uint8_t m_header[kGprHeaderSize]{};
};

// The options dialog lives in the window part of the library, which
// registers these when it is linked in: made once, shown on request.
struct RecordDialogHooks {
    void (*create)() = nullptr;
    void (*show)() = nullptr;
};
void SetRecordDialogHooks(RecordDialogHooks hooks);
RecordDialogHooks RecordDialog();
// Opens the trace window ("Радарограмма"), where the window part has one.
using TraceWindowOpener = void (*)();
void SetTraceWindowHook(TraceWindowOpener opener);
TraceWindowOpener TraceWindowHook();
// Feeds 512 samples of a channel to the trace window while it is open.
using TraceWindowFeeder = void (*)(const int16_t* samples, int32_t channel);
void SetTraceWindowFeed(TraceWindowFeeder feeder);
TraceWindowFeeder TraceWindowFeed();

} // namespace plb
