#pragma once
// The model's progress sink in the GUI: the progress window while a file is
// read or written, the status-bar progress otherwise.
#include "ProgressSink.h"

#include <memory>

class QWidget;

namespace dlv {

class CMyStatusBar;
class CProgressDlg;

class QtProgressSink final : public IProgressSink {
public:
    QtProgressSink();
    ~QtProgressSink() override;
    void Begin(const std::string& text, int lo, int hi) override;
    bool SetPos(int pos) override;
    void End() override;

    // Window mode: progress goes to a CProgressDlg centred over parent.
    void SetWindowParent(QWidget* parent) { m_pWindowParent = parent; }

private:
    QWidget* m_pWindowParent = nullptr;
    int m_nLo = 0;
    int m_nDepth = 0;
    std::unique_ptr<CMyStatusBar> m_pBar;
    CProgressDlg* m_pDlg = nullptr;
};

// Puts the sink into window mode for a scope (file reading and writing).
class ProgressWindowScope {
public:
    ProgressWindowScope(QtProgressSink* sink, QWidget* parent) : m_sink(sink) {
        if (m_sink)
            m_sink->SetWindowParent(parent);
    }
    ~ProgressWindowScope() {
        if (m_sink)
            m_sink->SetWindowParent(nullptr);
    }

private:
    QtProgressSink* m_sink;
};

} // namespace dlv
