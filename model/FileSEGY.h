#pragma once
// CFileSEGY: a whole SEG-Y file in memory — textual header, binary header,
// one trace-header template and the samples of every trace in their stored
// format (16-bit or 32-bit integers, 32-bit floats). Files are written
// little-endian with an ANSI textual header; big-endian files are read too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dlv {

class CFileSEGY {
public:
    // Sample format codes of the binary header.
    enum Format : int { IbmFloat = 1, Int32 = 2, Int16 = 3, IeeeFloat = 5, Int8 = 8 };

    CFileSEGY();
    // Reads the file; one that cannot be opened leaves the object empty.
    explicit CFileSEGY(const std::string& path);
    ~CFileSEGY();

    bool Create(int traces, int samples, int interval, int offsetMm, int traceStepMm, int format,
                const std::string& text);
    bool Read(const std::string& path);
    bool Write(const std::string& path);
    bool Read(std::FILE* f);
    bool Write(std::FILE* f);

    bool SetBytesPerSample();
    bool Allocate(int traces, int samples);
    bool Free();

    int16_t GetSampleInt16(int trace, int sample) const;
    double GetSample(int trace, int sample) const;
    bool SetSampleInt16(int trace, int sample, int16_t v);
    bool SetSample(int trace, int sample, float v);
    std::string GetTextHeader() const;

    // Binary-header and trace-template fields by byte offset (host order).
    int BinInt16(int offset) const;
    int TemplInt16(int offset) const;
    int TemplInt32(int offset) const;
    int FormatCode() const { return BinInt16(24); }
    // Sample interval in picoseconds (an unsigned field).
    int SampleInterval() const { return uint16_t(BinInt16(16)); }
    // Source-to-receiver offset in centimetres.
    int Offset() const { return TemplInt32(36); }

    int m_nBytesPerSample = 0;
    int m_nSamples = 0;
    int m_nTraces = 0;
    int m_nRowLength = 0;
    std::vector<int16_t> m_pInt16;
    std::vector<int32_t> m_pInt32;
    std::vector<float> m_pFloat;
    bool m_bSwap = false;
    // Samples of code 1 were IBM floats (converted on reading).
    bool m_bIbmFloat = false;
    // The textual header is EBCDIC, as other tools write it.
    bool m_bEbcdic = false;
    char m_textHeader[3200];
    uint8_t m_binHeader[400];
    uint8_t m_traceHeader[240];
    int m_nTraceStep = 0;
    int m_nMaxTraces = 640000;
    std::string m_strPath;
    // Why the last Read refused the file (empty when it did not), and what
    // it says of a file it read only in part (cut short, or a damaged trace).
    std::string m_strError;
    std::string m_strWarning;
    // Where the first trace header lies: after the textual, binary and any
    // extended textual headers.
    int64_t m_nDataStart = 3600;
    // 240-byte trace header extensions after each trace header (revision 2).
    int m_nTraceHeaderExt = 0;
    int m_nRevision = 0; // major << 8 | minor, as the binary header gives them
    // The traces the binary header counts (revision 2), 0 when it does not.
    uint64_t m_nCountedTraces = 0;

private:
    void ClearHeaders();
    bool ReadHeaders(std::FILE* f);
    bool ReadFrom(std::FILE* f, const std::string& name);
    bool LayoutSupported(std::FILE* f, uint64_t length);
    bool SkipExtendedText(std::FILE* f, uint64_t length, int count, bool trusted);
    bool WriteHeaders(std::FILE* f);
    bool ReadTraceHeader(std::FILE* f, uint8_t* out);
    int StepFromCoordinates(const uint8_t* h0, const uint8_t* h1, const std::string& name, std::string& note) const;
    bool WriteTraceHeader(std::FILE* f, int trace);
    bool ReadTraceSamples(std::FILE* f, int trace);
    uint8_t* Row(int trace);
    bool WriteTrace(std::FILE* f, int trace);
    static void SwapBinaryHeader(uint8_t* h);
    static void SwapTraceHeader(uint8_t* h);
    void SwapSamples();
    void SetBinInt16(int offset, int v);
    void SetBinInt32(int offset, int v);
    void SetTemplInt16(int offset, int v);
    void SetTemplInt32(int offset, int v);
    bool InImage(int trace, int sample) const;
};

// IBM System/360 single precision to IEEE, for big-endian files of format 1.
float IbmToIeee(uint32_t ibm);

} // namespace dlv
