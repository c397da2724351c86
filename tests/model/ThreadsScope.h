#pragma once

#include "AppOptions.h"

namespace dlv::test {

// Threads of the file code for one test.
class ThreadsScope {
public:
    explicit ThreadsScope(int n) : m_old(AppOptions::Instance().fileThreads.load()) {
        AppOptions::Instance().fileThreads = n;
    }
    ~ThreadsScope() { AppOptions::Instance().fileThreads = m_old; }

private:
    int m_old;
};

} // namespace dlv::test
