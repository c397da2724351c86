#pragma once
// What every fuzz target shares: a quiet message sink (readers report bad
// input, which is the normal case here) and a scratch file for the readers
// that take a path.
#include "MessageSink.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace dlv::fuzz {

class QuietSink final : public IMessageSink {
public:
    MsgAnswer Show(const std::string&, const std::string&, MsgIcon, MsgButtons buttons) override {
        return FirstAnswer(buttons);
    }
};

// Installs the quiet sink once.
void Quiet();
// Writes the bytes to a file of this process named with ext; returns its path.
std::string ScratchFile(const uint8_t* data, size_t size, const char* ext);
// Writes the bytes as the program folder's file name; the program folder is
// one of this process under the temporary folder unless the run names one.
std::string ProgramFile(const uint8_t* data, size_t size, const char* name);

} // namespace dlv::fuzz
