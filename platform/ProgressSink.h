#pragma once
// Progress of long work in plain C++ code. The GUI installs the status-bar
// progress or the progress window; the answer of Step lets the user stop the work.
#include <string>

namespace dlv {

class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual void Begin(const std::string& text, int lo, int hi) = 0;
    // Returns false when the user asked to stop.
    virtual bool SetPos(int pos) = 0;
    virtual void End() = 0;
};

// Not owned; nullptr restores the silent default.
void SetProgressSink(IProgressSink* sink);
IProgressSink& ProgressSink();

// Begin/End around a scope; call only from the thread that owns the GUI
// (or thread number 0 of a parallel loop).
class ProgressScope {
public:
    ProgressScope(const std::string& text, int lo, int hi) { ProgressSink().Begin(text, lo, hi); }
    ~ProgressScope() { ProgressSink().End(); }
    bool Step(int pos) { return ProgressSink().SetPos(pos); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

} // namespace dlv
