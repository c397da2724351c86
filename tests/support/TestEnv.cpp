#include "TestEnv.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dlv::test {
namespace {

MessageRecorder* g_recorder = nullptr;
// What the process was started with, for a program that hands over to another.
std::string& OriginalTmpDir() {
    static std::string dir;
    return dir;
}
std::string g_dir;
std::vector<std::function<void()>> g_atTestEnd;

// The folders a program uses: its settings, data, temporary and program
// folders below dir (a test's listing of its folder has these four); home,
// cache and runtime folders below the process's folder root.
void PointFoldersAt(const std::string& dir, const std::string& root) {
    for (const char* sub : {"config", "data", "tmp", "program"})
        fs::create_directories(fs::path(dir) / sub);
    for (const char* sub : {"home", "cache", "runtime"})
        fs::create_directories(fs::path(root) / sub);
    // Qt refuses a runtime folder others may read.
    fs::permissions(fs::path(root) / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    ::setenv("DELVORA_PROGRAM_DIR", (dir + "/program").c_str(), 1);
}

// The process's own folder, made before main (so before the first Qt call).
// A program started by a test keeps the folders and the key it was handed;
// a test program that replaces itself (exec) keeps its process id and so
// stays the owner.
class ProcessFolder {
public:
    ProcessFolder() {
        const char* root = std::getenv("DLV_TEST_ROOT");
        const char* owner = std::getenv("DLV_TEST_ROOT_OWNER");
        if (root && *root && fs::is_directory(root)) {
            m_root = root;
            m_owned = owner && std::to_string(::getpid()) == owner;
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        OriginalTmpDir() = tmp ? tmp : "";
        // Short names: a local socket's path below it must stay under 108 bytes.
        std::string templ = std::string(tmp && *tmp && fs::is_directory(tmp) ? tmp : "/tmp") + "/dlv-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            std::perror("test folder");
            std::_Exit(2);
        }
        m_root = templ;
        m_owned = true;
        ::setenv("DLV_TEST_ROOT", m_root.c_str(), 1);
        ::setenv("DLV_TEST_ROOT_OWNER", std::to_string(::getpid()).c_str(), 1);
        // Single-instance blocks, hand-over sockets and the like carry it.
        m_key = "t" + m_root.substr(m_root.size() - 6);
        ::setenv("DELVORA_INSTANCE_KEY", m_key.c_str(), 1);
        PointFoldersAt(m_root, m_root);
        // No display of the user's session: a test that needs an X server
        // runs on a private one (support/private-x.sh).
        const char* display = std::getenv("DISPLAY");
        const char* own = std::getenv("DLV_PRIVATE_DISPLAY");
        if (display && !(own && std::string(own) == display)) {
            ::unsetenv("DISPLAY");
            ::unsetenv("XAUTHORITY");
        }
        ::unsetenv("WAYLAND_DISPLAY");
        // No shader cache of Mesa's: it would fill the process's cache
        // folder anew in every test and keep a writer thread per context.
        ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        // No session bus of the user's and no system bus (no lock of the
        // machine's taken): a test that needs a bus starts its own.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_root + "/runtime/bus").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + m_root + "/runtime/system_bus_socket").c_str(), 1);
    }
    ~ProcessFolder() {
        if (!m_owned)
            return;
        std::error_code ec;
        // Shared memory named with the key by programs this one started.
        if (const char* key = std::getenv("DELVORA_INSTANCE_KEY"); key && *key) {
            const std::string tail = "-" + (m_key.empty() ? std::string(key) : m_key);
            for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
                const std::string name = e.path().filename().string();
                if (name.size() > tail.size() && name.ends_with(tail))
                    ::shm_unlink(("/" + name).c_str());
            }
        }
        fs::remove_all(m_root, ec);
    }
    const std::string& Root() const { return m_root; }
    bool Owned() const { return m_owned; }

private:
    std::string m_root, m_key;
    bool m_owned = false;
};

ProcessFolder& Process() {
    static ProcessFolder folder;
    return folder;
}
// Made before main runs.
const ProcessFolder& g_process = Process();

class EnvListener final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string templ = Process().Root() + "/t-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            std::perror("test folder");
            std::_Exit(2);
        }
        g_dir = templ;
        PointFoldersAt(g_dir, Process().Root());
        g_recorder = new MessageRecorder;
        SetMessageSink(g_recorder);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        auto pending = std::move(g_atTestEnd);
        g_atTestEnd.clear();
        for (auto& f : pending)
            f();
        SetMessageSink(nullptr);
        delete g_recorder;
        g_recorder = nullptr;
        std::error_code ec;
        fs::remove_all(g_dir, ec);
        g_dir.clear();
        PointFoldersAt(Process().Root(), Process().Root());
    }
};

struct Registrar {
    Registrar() { ::testing::UnitTest::GetInstance()->listeners().Append(new EnvListener); }
};
// Registered before main runs the tests (gtest_main calls InitGoogleTest first,
// but listeners may be appended at any time before RUN_ALL_TESTS).
const Registrar g_registrar;

} // namespace

const std::string& ProcessDir() { return Process().Root(); }

void AtTestEnd(std::function<void()> f) { g_atTestEnd.push_back(std::move(f)); }

void LeaveProcessFolder() {
    std::error_code ec;
    if (Process().Owned())
        fs::remove_all(ProcessDir(), ec);
    for (const char* name : {"DLV_TEST_ROOT", "DLV_TEST_ROOT_OWNER", "DELVORA_INSTANCE_KEY", "HOME", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "DELVORA_PROGRAM_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
        ::unsetenv(name);
    if (!OriginalTmpDir().empty())
        ::setenv("TMPDIR", OriginalTmpDir().c_str(), 1);
}

void RunFromPrivateProgramFolder(char** argv) {
    const std::string mark = std::to_string(::getpid());
    if (const char* done = std::getenv("DLV_TEST_REEXEC"); done && mark == done)
        return;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "own program: %s\n", ec.message().c_str());
        std::_Exit(2);
    }
    const fs::path folder = fs::path(ProcessDir()) / "bin";
    fs::create_directories(folder, ec);
    for (const auto& e : fs::directory_iterator(self.parent_path(), ec)) {
        const fs::path name = e.path().filename();
        // What the program keeps beside itself starts empty.
        if (name == "Save3D")
            continue;
        fs::create_symlink(e.path(), folder / name, ec);
    }
    const std::string path = (folder / self.filename()).string();
    ::setenv("DLV_TEST_REEXEC", mark.c_str(), 1);
    argv[0] = const_cast<char*>(path.c_str());
    ::execv("/proc/self/exe", argv);
    std::perror("exec");
    std::_Exit(2);
}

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

const std::string& TestDir() { return g_dir.empty() ? Process().Root() : g_dir; }

std::string TestPath(const std::string& name) { return TestDir() + "/" + name; }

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
