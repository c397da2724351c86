#pragma once
// The small progress window a unit memory writing shows. The device calls it
// from the thread that runs the writing; the window marshals to its own.
#include <string>

namespace dlv {

class IRomProgress {
public:
    virtual ~IRomProgress() = default;
    // A new window with the range 0..hi at 0; an empty title keeps the window's own.
    virtual void Open(const std::string &title, int hi) = 0;
    virtual void SetPos(int pos) = 0;
    virtual void Close() = 0;
};

} // namespace dlv
