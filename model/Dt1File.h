#pragma once
// Sensors & Software surveys: the .HD text header ("KEY = value" lines),
// the .DT1 traces (a 128-byte header of 25 little-endian floats and a
// comment, then 16- or 32-bit samples) and the optional .GPS log (a
// "Trace #n" line, then its NMEA sentences).
#include "ForeignSurvey.h"

#include <cstdio>
#include <string>

namespace dlv {

inline constexpr int kDt1TraceHeaderSize = 128;
inline constexpr int kDt1CommentOffset = 100, kDt1CommentSize = 28;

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

    // Trace t's samples as floats (m_survey.samples of them). Read in order,
    // the traces also give the survey their positions and comments (marks),
    // complete once the last one is read.
    bool ReadTrace(int t, float* out);

    const std::string& Error() const { return m_error; }

    ForeignSurvey m_survey;
    int m_nBytesPerPoint = 2;
    double m_timeZero = 0; // sample of time zero, as the header gives it
    int m_day = kNoDay;    // the survey's date from the header, for the log's times of day
    std::string m_gpsPath;
    std::string m_hdName = ".HD"; // the header's file name, for messages

private:
    bool Fail(std::string why);
    // Loads the block of records that starts at trace t; false when t's is not complete.
    bool LoadBlock(int t);
    void TakeHeader(int t, const uint8_t* h);
    std::FILE* m_file = nullptr;
    bool m_owned = false;
    int64_t m_record = 0;
    double m_unit = 1; // metres per position unit
    std::string m_error;
    std::vector<uint8_t> m_block;
    int m_blockFirst = 0, m_blockCount = 0;
    std::vector<double> m_positions; // the traces' own, as read
    bool m_rising = true;
    int m_next = 0; // the next trace whose header is taken
};

} // namespace dlv
