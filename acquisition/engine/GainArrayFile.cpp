/*
 * Turns a gain curve into comma-separated text and back. Reading goes through a list of doubles,
 * then a curve of the wanted length, then a rescale to the requested gain, and the caller's array
 * is written last. The number of values in the file may differ from the number of samples asked
 * for.
 */
#include "GainArrayFile.h"

#include "FileUtil.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace dlv {

std::string GainArrayPath() { return ReadIniPath("MArray.ini"); }
std::string GainArraySavePath() { return UserIniPath("MArray.ini"); }

bool WriteGainArray(const std::string &path, const float *gain, int samples) {
    std::string text;
    char buf[40];
    for (int i = 0; i < samples; ++i) {
        std::snprintf(buf, sizeof buf, "%f, ", double(gain[i]));
        text += buf;
    }
    return WriteFileAtomically(path, text);
}

bool ReadGainArray(const std::string &path, float *gain, int samples, int kraz) {
    if (samples < 1)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string text(kGainArrayReadLimit, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the limit puts the stream in a failed state, but gcount still tells how
    // many bytes arrived.
    text.resize(size_t(in.gcount()));
    // Each value that ends at a comma counts; the piece after the last comma is not one.
    std::vector<double> values;
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos || int(values.size()) >= samples)
            break;
        const std::string piece = text.substr(at, comma - at);
        char *end = nullptr;
        // strtod also accepts words such as "inf" and "nan", which the next test turns away. A
        // piece without a number counts as 0 and keeps its place in the curve.
        const double v = std::strtod(piece.c_str(), &end);
        // A value that is no number, or not finite, would poison the display's gain.
        if (!std::isfinite(v))
            return false;
        values.push_back(end == piece.c_str() ? 0.0 : v);
        at = comma + 1;
    }
    const int count = int(values.size());
    if (count == 0)
        return false;
    // Starting from 1 keeps g at 1 or more, and the g > 1 test below then rules out a division by
    // zero.
    double g = 1.0;
    for (double v : values)
        g = std::max(g, std::fabs(v));
    std::vector<float> curve(static_cast<size_t>(samples));
    // 100 values for 400 samples: sample 399 takes value 399 * 100 / 400 = 99. The 64-bit product
    // keeps large counts from overflowing.
    for (int i = 0; i < samples; ++i)
        curve[size_t(i)] = float(count < samples ? values[size_t(int64_t(i) * count / samples)] : values[size_t(i)]);
    // The largest factor becomes the gain + 1; 1 stays 1.
    const double k = kraz;
    // Within 5 percent the curve stays as read. With kraz 3 and g = 2, the factor 2 becomes 3 / 1
    // * 1 + 1 = 4.
    if (g > 1 && ((k + 1) / g < 0.95 || (k + 1) / g > 1.05))
        for (float &v : curve)
            v = float(k / (g - 1) * (v - 1) + 1);
    std::copy(curve.begin(), curve.end(), gain);
    return true;
}

} // namespace dlv
