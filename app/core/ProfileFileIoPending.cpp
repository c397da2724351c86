/*
 * Defines the same two functions as ProfileFileIo.cpp, so only one of the two can be linked; here
 * each shows the path and fails.
 */
#include "ProfileFileIo.h"

#include "MessageSink.h"

namespace dlv {
bool LoadProfileFile(CF4Profile&, const std::string& path) {
    ShowMessage("profile files cannot be read by this build: " + path);
    return false;
}
bool SaveProfileFile(CF4Profile&, const std::string& path) {
    ShowMessage("profile files cannot be written by this build: " + path);
    return false;
}
} // namespace dlv
