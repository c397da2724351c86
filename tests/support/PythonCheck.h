#pragma once
// Independent checkers in Debian's Python (xlrd, ezdxf, html.parser): they
// import only under /usr/bin/python3.
#include "TestEnv.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace dlv::test {

inline const char* const kSystemPython = "/usr/bin/python3";

inline bool HavePythonModule(const char* module) {
    return ::access(kSystemPython, X_OK) == 0 &&
           std::system((std::string(kSystemPython) + " -c 'import " + module + "' 2>/dev/null").c_str()) == 0;
}

// Runs script with args (already quoted); its exit status, all it printed in *output.
inline int RunPythonCheck(const std::string& script, const std::string& args, std::string* output) {
    const std::string file = TestPath("check.py");
    WriteBytes(file, script);
    FILE* p = ::popen((std::string(kSystemPython) + " " + file + " " + args + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output->append(buf, n);
    return WEXITSTATUS(::pclose(p));
}

} // namespace dlv::test
