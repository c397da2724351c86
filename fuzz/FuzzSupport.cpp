/*
 * Silences messages and turns fuzz bytes into files for readers that work from a path. Both file
 * helpers go through one writer that truncates, so an input replaces the previous one under the
 * same name.
 */
#include "FuzzSupport.h"

#include "Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace dlv::fuzz {

void Quiet() {
    // Static, so the pointer handed over stays valid after the return.
    static QuietSink sink;
    SetMessageSink(&sink);
}

namespace {

std::string TempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

std::string ScratchFile(const uint8_t* data, size_t size, const char* ext) {
    // The process id keeps fuzz processes running side by side off each other's files.
    const std::string path = TempDir() + "/dlv-fuzz-" + std::to_string(::getpid()) + ext;
    Write(path, data, size);
    return path;
}

std::string ProgramFile(const uint8_t* data, size_t size, const char* name) {
    // Runs once, and before ProgramDir() below, so that the variable is set by then; a folder
    // named by the run is kept.
    static const bool named = [] {
        const char* set = std::getenv("DELVORA_PROGRAM_DIR");
        if (set && *set)
            return true;
        const std::string dir = TempDir() + "/dlv-fuzz-program-" + std::to_string(::getpid());
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return ::setenv("DELVORA_PROGRAM_DIR", dir.c_str(), 1) == 0;
    }();
    (void)named;
    const std::string path = JoinPath(ProgramDir(), name);
    Write(path, data, size);
    return path;
}

} // namespace dlv::fuzz
