#include "TestEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dlv::test {
namespace {

MessageRecorder* g_recorder = nullptr;
std::string g_dir;

class EnvListener final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        char templ[] = "/tmp/dlvtest-XXXXXX";
        const char* d = ::mkdtemp(templ);
        g_dir = d ? d : "/tmp";
        for (const char* sub : {"config", "data", "tmp", "program"})
            fs::create_directories(fs::path(g_dir) / sub);
        ::setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (g_dir + "/data").c_str(), 1);
        ::setenv("TMPDIR", (g_dir + "/tmp").c_str(), 1);
        ::setenv("DELVORA_PROGRAM_DIR", (g_dir + "/program").c_str(), 1);
        g_recorder = new MessageRecorder;
        SetMessageSink(g_recorder);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        SetMessageSink(nullptr);
        delete g_recorder;
        g_recorder = nullptr;
        std::error_code ec;
        if (g_dir.rfind("/tmp/dlvtest-", 0) == 0)
            fs::remove_all(g_dir, ec);
    }
};

struct Registrar {
    Registrar() { ::testing::UnitTest::GetInstance()->listeners().Append(new EnvListener); }
};
// Registered before main runs the tests (gtest_main calls InitGoogleTest first,
// but listeners may be appended at any time before RUN_ALL_TESTS).
const Registrar g_registrar;

} // namespace

MsgAnswer MessageRecorder::Show(const std::string& text, const std::string& caption, MsgIcon icon,
                                MsgButtons buttons) {
    messages.push_back({text, caption, icon, buttons});
    if (!answers.empty()) {
        MsgAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    return FirstAnswer(buttons);
}

bool MessageRecorder::Contains(const std::string& part) const {
    for (const auto& m : messages)
        if (m.text.find(part) != std::string::npos || m.caption.find(part) != std::string::npos)
            return true;
    return false;
}

MessageRecorder& Messages() {
    static MessageRecorder fallback;
    return g_recorder ? *g_recorder : fallback;
}

const std::string& TestDir() { return g_dir; }

std::string TestPath(const std::string& name) { return g_dir + "/" + name; }

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

std::string SamplesDir() {
    fs::path p = fs::path(DLV_SOURCE_DIR) / ".." / "shared" / "samples";
    // A worktree away from the shared folder names it.
    if (const char* env = std::getenv("DLV_SAMPLES_DIR"); env && *env)
        p = env;
    std::error_code ec;
    return fs::is_directory(p, ec) ? fs::weakly_canonical(p, ec).string() : std::string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace dlv::test
