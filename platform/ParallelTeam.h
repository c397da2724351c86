#pragma once
// The processor rule of the parallel loops: a team takes the processor
// count; above 7 processors it takes half of them, and each of its threads
// keeps to every other processor while it works. The rule applies to the
// team only, never to the whole process.
namespace dlv {

// Threads of a parallel loop by the rule; AppOptions::fileThreads, when
// set, overrides it for the profile file reader and writer (see FileThreads).
int TeamThreads();
// Threads of the profile file reader and writer.
int FileThreads();

// Held by each thread inside a parallel region: keeps the thread on every
// other processor when the rule asks for it, and gives the thread its old
// affinity back on destruction (the threads of the pool live on).
class CTeamAffinity {
public:
    CTeamAffinity();
    ~CTeamAffinity();
    CTeamAffinity(const CTeamAffinity&) = delete;
    CTeamAffinity& operator=(const CTeamAffinity&) = delete;

private:
    bool m_bChanged = false;
    unsigned char m_old[128]; // a cpu_set_t
};

} // namespace dlv
