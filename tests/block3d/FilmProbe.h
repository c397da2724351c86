#pragma once
// What FFmpeg's own tools say of a film: ffprobe's stream fields and the
// frames decoded to 24-bit RGB. Empty answers when the tools are missing.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dlv::test {

inline std::string RunCapture(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

inline bool HaveTool(const char* name) {
    return !RunCapture(std::string("command -v ") + name + " 2>/dev/null").empty();
}

// key=value lines of ffprobe for the first video stream, frames counted.
inline std::map<std::string, std::string> ProbeFilm(const std::string& path) {
    const std::string out = RunCapture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                       "stream=codec_name,codec_tag_string,r_frame_rate,nb_read_frames,width,height "
                                       "-of default=nw=1 '" +
                                       path + "' 2>&1");
    std::map<std::string, std::string> fields;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return fields;
}

// Every frame as width x height x 3 bytes, top row first.
inline std::vector<std::vector<uint8_t>> DecodeFilm(const std::string& path, int width, int height) {
    const std::string raw = RunCapture("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t size = size_t(width) * size_t(height) * 3;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; size > 0 && at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + size));
    return frames;
}

} // namespace dlv::test
