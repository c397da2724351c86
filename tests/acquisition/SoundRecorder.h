#pragma once
// What would have sounded: the program's own sounds by resource id, in
// place of the sound card, for as long as a SinkScope holds it installed.
#include "SystemSound.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace dlv::test {

class SoundRecorder : public ISoundSink {
public:
    void Play(const std::string &) override {}
    void PlayPcm(const PcmSound &s) override {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_plays.push_back(s);
    }
    std::vector<PcmSound> Plays() {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_plays;
    }
    std::vector<unsigned> Ids() {
        std::vector<unsigned> ids;
        for (const PcmSound &s : Plays())
            ids.push_back(s.id);
        return ids;
    }
    int Count(unsigned id) {
        const std::vector<unsigned> ids = Ids();
        return int(std::count(ids.begin(), ids.end(), id));
    }

private:
    std::mutex m_mutex;
    std::vector<PcmSound> m_plays;
};

struct SinkScope {
    explicit SinkScope(ISoundSink *s) : before(SetSoundSink(s)) {}
    ~SinkScope() { SetSoundSink(before); }
    ISoundSink *before;
};

} // namespace dlv::test
