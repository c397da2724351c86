#pragma once
// MALA surveys: the .rad text header ("KEY:value" lines), the samples of
// .rd3 (16-bit) or .rd7 (32-bit) files trace after trace with no headers,
// and the optional .cor GPS file (trace, date, time, latitude N/S,
// longitude E/W, height).
#include "ForeignSurvey.h"

#include <cstdio>
#include <string>

namespace dlv {

class CMalaFile {
public:
    CMalaFile() = default;
    ~CMalaFile();
    CMalaFile(const CMalaFile&) = delete;
    CMalaFile& operator=(const CMalaFile&) = delete;

    // The .rd3/.rd7 at path with the .rad (and .cor, when there is one) beside it.
    bool Open(const std::string& path);
    // The header's text and the open samples file (not owned), 2 or 4 bytes a sample.
    bool Read(const std::string& radText, std::FILE* data, int bytesPerSample);
    // The .cor lines' fixes onto m_survey.fixes; the count taken.
    int ReadCor(const std::string& text);

    bool ReadTrace(int t, float* out);
    const std::string& Error() const { return m_error; }

    ForeignSurvey m_survey;
    int m_nBytesPerSample = 2;
    std::string m_corPath;
    std::string m_radName = ".rad"; // the header's file name, for messages

private:
    bool Fail(std::string why);
    std::FILE* m_file = nullptr;
    bool m_owned = false;
    std::string m_error;
    std::vector<uint8_t> m_raw;
};

} // namespace dlv
