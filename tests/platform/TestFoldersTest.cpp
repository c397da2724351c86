// The folders and names every test program gets before main: none of them
// is the user's or another test's, and a program the test starts has them too.
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// What a shell started by the test prints for name.
std::string ChildEnv(const char* name) {
    const std::string cmd = std::string("printf %s \"$") + name + "\"";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        ::pclose(p);
    return out;
}

} // namespace

TEST(TestFolders, EveryFolderIsTheTestsOwnAndAChildHasThemToo) {
    const std::string dir = dlv::test::TestDir();
    ASSERT_EQ(dir.rfind(dlv::test::ProcessDir() + "/", 0), 0u) << "below the process's folder";
    const std::string root = dlv::test::ProcessDir();
    const struct {
        const char* name;
        std::string path;
    } folders[] = {{"HOME", root + "/home"},           {"XDG_CONFIG_HOME", dir + "/config"},
                   {"XDG_DATA_HOME", dir + "/data"},   {"XDG_CACHE_HOME", root + "/cache"},
                   {"XDG_RUNTIME_DIR", root + "/runtime"}, {"TMPDIR", dir + "/tmp"},
                   {"DELVORA_PROGRAM_DIR", dir + "/program"}};
    for (const auto& f : folders) {
        EXPECT_EQ(Env(f.name), f.path) << f.name;
        EXPECT_TRUE(fs::is_directory(Env(f.name))) << f.name;
        EXPECT_EQ(ChildEnv(f.name), Env(f.name)) << f.name;
    }
    struct stat st{};
    ASSERT_EQ(::stat(Env("XDG_RUNTIME_DIR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "Qt takes no runtime folder that others may read";
    EXPECT_FALSE(Env("DELVORA_INSTANCE_KEY").empty());
    EXPECT_EQ(ChildEnv("DELVORA_INSTANCE_KEY"), Env("DELVORA_INSTANCE_KEY"));
    EXPECT_EQ(Env("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + dlv::test::ProcessDir() + "/runtime/bus")
        << "no session bus of the user's";
    EXPECT_EQ(Env("DBUS_SYSTEM_BUS_ADDRESS"), "unix:path=" + dlv::test::ProcessDir() + "/runtime/system_bus_socket")
        << "no system bus";
    EXPECT_TRUE(Env("DISPLAY").empty() || Env("DISPLAY") == Env("DLV_PRIVATE_DISPLAY"))
        << "no display of the user's session";
}

// Two test programs started at once from the same environment get folders
// and keys of their own, and each removes its folder when it ends.
TEST(TestFolders, TwoProgramsAtOnceShareNothingAndLeaveNothing) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string out = dlv::test::TestPath("children");
    // Started as ctest starts a test program: without the folders of this one.
    const std::string cmd = "for i in 1 2; do env -u DLV_TEST_ROOT -u DLV_TEST_ROOT_OWNER TMPDIR='" +
                            dlv::test::TestDir() + "/tmp' '" + self +
                            "' --gtest_filter=TestFolders.PrintsItsFolders > '" + out + "'$i & done; wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string one = dlv::test::ReadBytes(out + "1"), two = dlv::test::ReadBytes(out + "2");
    const auto line = [](const std::string& text, const std::string& key) {
        const size_t at = text.find(key + "=");
        return at == std::string::npos ? std::string() : text.substr(at + key.size() + 1, text.find('\n', at) - at - key.size() - 1);
    };
    ASSERT_FALSE(line(one, "root").empty()) << one;
    ASSERT_FALSE(line(two, "root").empty()) << two;
    EXPECT_NE(line(one, "root"), line(two, "root"));
    EXPECT_NE(line(one, "key"), line(two, "key"));
    EXPECT_FALSE(fs::exists(line(one, "root"))) << "removed when the program ended";
    EXPECT_FALSE(fs::exists(line(two, "root")));
}

// Run by the test above in programs of their own.
TEST(TestFolders, PrintsItsFolders) {
    std::printf("root=%s\nkey=%s\n", dlv::test::ProcessDir().c_str(), Env("DELVORA_INSTANCE_KEY").c_str());
}
