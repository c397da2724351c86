#pragma once
// Sensors & Software surveys: the .HD text header ("KEY = value" lines),
// the .DT1 traces (a 128-byte header of 25 little-endian floats and a
// comment, then 16- or 32-bit samples) and the optional .GPS log (a
// "Trace #n" line, then its GGA sentence).
#include "ForeignSurvey.h"

#include <cstdio>
#include <string>

namespace dlv {

inline constexpr int kDt1TraceHeaderSize = 128;

class CDt1File {
public:
    CDt1File() = default;
    ~CDt1File();
    CDt1File(const CDt1File&) = delete;
    CDt1File& operator=(const CDt1File&) = delete;

    // The .DT1 at path with the .HD (and .GPS, when there is one) beside it.
    bool Open(const std::string& path);
    // The header's text and the open traces file (not owned; the caller
    // keeps it open while traces are read).
    bool Read(const std::string& hdText, std::FILE* dt1);
    // The GPS log's fixes onto m_survey.fixes; the count taken.
    int ReadGps(const std::string& text);

    // Trace t's samples as floats (m_survey.samples of them).
    bool ReadTrace(int t, float* out);

    const std::string& Error() const { return m_error; }

    ForeignSurvey m_survey;
    int m_nBytesPerPoint = 2;
    double m_timeZero = 0; // sample of time zero, as the header gives it
    int m_day = kNoDay;    // the survey's date from the header, for the log's times of day
    std::string m_gpsPath;

private:
    bool Fail(std::string why);
    std::FILE* m_file = nullptr;
    bool m_owned = false;
    int64_t m_record = 0;
    std::string m_error;
    std::vector<uint8_t> m_raw;
};

} // namespace dlv
