#pragma once
// A processing script file (".script") beside the program, for the tests:
// steps of (command id, parameters).
#include "Paths.h"
#include "TestEnv.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dlv::test {

inline std::string WriteScript(const std::string &name, const std::vector<std::pair<int, std::vector<double>>> &steps) {
    std::string bytes;
    const auto put = [&](const void *v, size_t n) { bytes.append(static_cast<const char *>(v), n); };
    for (const auto &[id, params] : steps) {
        const int32_t head[2] = {id, int32_t(params.size())};
        put(head, sizeof head);
        for (double p : params)
            put(&p, sizeof p);
    }
    const std::string path = JoinPath(ProgramDir(), name);
    std::filesystem::create_directories(ProgramDir());
    WriteBytes(path, bytes);
    return path;
}

} // namespace dlv::test
