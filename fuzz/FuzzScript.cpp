// The processing script file (.script), then a walk over its steps.
#include "FuzzSupport.h"
#include "ProcScript.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Loads the input as a script from a temporary file, sums the parameters of the steps it visits,
// then deletes a step if there are several.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dlv::fuzz::Quiet();
    const char* tmp = std::getenv("TMPDIR");
    // mkstemp fills in the X characters in place, so name has to point into this writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-script-XXXXXX";
    char* name = pattern.data();
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return 0;
    const bool written = size == 0 || ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    if (written) {
        dlv::CProcScript s;
        if (s.Load(name)) {
            double sum = 0;
            int steps = 0;
            // The step current after loading is read before any seek; the count ends the walk at
            // 100000 steps if seeking keeps succeeding.
            do {
                for (int i = 0; i < s.CurCount(); ++i)
                    sum += s.CurParams()[i];
                ++steps;
            } while (s.SeekStep(-1) && steps < 100000);
            if (s.StepCount() > 1) {
                s.SeekStep(1);
                s.DeleteCurrentStep();
            }
            (void)sum;
        }
    }
    ::unlink(name);
    return 0;
}
