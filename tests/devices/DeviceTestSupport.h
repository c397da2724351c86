#pragma once
// Helpers shared by the device tests: a recorder of what the port posts to
// its notification window, and a scripted port chooser.
#include "PortChooser.h"
#include "PortNotify.h"

#include <mutex>
#include <vector>

namespace dlv::test {

// The answer slack of a radar device on a test's line: the model answers
// when the machine gets round to it.
inline constexpr int kAnswerSlackMs = 10000;

class NotifyRecorder final : public IPortNotify {
public:
    bool PostDeviceError(uint32_t word) override {
        std::lock_guard<std::mutex> lk(m);
        errors.push_back(word);
        return true;
    }
    bool PostGpsFix(std::unique_ptr<GPSFix> fix, int source) override {
        std::lock_guard<std::mutex> lk(m);
        fixes.push_back(*fix);
        sources.push_back(source);
        return true;
    }
    bool PostKillFocus() override { return true; }
    std::vector<uint32_t> Errors() {
        std::lock_guard<std::mutex> lk(m);
        return errors;
    }
    std::vector<GPSFix> Fixes() {
        std::lock_guard<std::mutex> lk(m);
        return fixes;
    }

    std::mutex m;
    std::vector<uint32_t> errors;
    std::vector<GPSFix> fixes;
    std::vector<int> sources;
};

// Answers with the kinds given in turn, then Cancel; installed for its lifetime.
class ScriptedChooser final : public IPortChooser {
public:
    explicit ScriptedChooser(std::vector<int> kinds = {}) : m_kinds(std::move(kinds)) {
        SetPortChooser(this);
    }
    ~ScriptedChooser() override { SetPortChooser(nullptr); }
    bool Choose(PortChoice &choice) override {
        seen.push_back(choice.kind);
        if (calls >= m_kinds.size()) {
            ++calls;
            return false;
        }
        choice.kind = m_kinds[calls++];
        return true;
    }
    std::size_t calls = 0;
    std::vector<int> seen; // the kind each call started from

private:
    std::vector<int> m_kinds;
};

} // namespace dlv::test
