#pragma once
// Two pseudo-terminals joined back to back: what is written to one slave
// comes out of the other, as over a null-modem cable between two ports.
#include <atomic>
#include <string>
#include <thread>

namespace dlv::test {

class PtyBridge {
public:
    PtyBridge();
    ~PtyBridge();
    bool Ok() const { return m_master[0] >= 0 && m_master[1] >= 0; }
    const std::string &Path(int side) const { return m_path[side]; }

private:
    void Run();
    int m_master[2] = {-1, -1};
    int m_slave[2] = {-1, -1};
    std::string m_path[2];
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace dlv::test
