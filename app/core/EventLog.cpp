/*
 * Keeps the log lines newest first and moves their state bits along with the owner's undo steps. A
 * new event drops the undone lines at the top, goes in front and retires lines from index 20 on.
 * Undo marks the first line that is not yet undone; redo works back from the older end. Jump sets
 * all marks itself and then runs the owner's callbacks under m_bJumping.
 */
#include "EventLog.h"

#include "StringTable.h"

#include <algorithm>

namespace dlv {
namespace {
// "[hh:mm:ss] " stays when a line is rebuilt.
constexpr size_t kStampLen = 11;
constexpr int kUndoLines = 20;
} // namespace

// The text is loaded again from the id in the old data, so data must carry the same id in its low
// 16 bits.
void CEventLog::Rebuild(int i, int image, uint32_t data) {
    EventLine& l = m_lines[static_cast<size_t>(i)];
    l.text = l.text.substr(0, kStampLen) + LoadString(l.data & 0xFFFF);
    l.image = image;
    l.data = data;
}

void CEventLog::AddEvent(unsigned id) { AddEventAt(id, std::time(nullptr)); }

void CEventLog::AddEventAt(unsigned id, std::time_t when) {
    // Undone lines at the top can no longer be redone.
    while (!m_lines.empty() && (m_lines.front().data & kEventUndone))
        m_lines.erase(m_lines.begin());
    std::tm tm{};
    ::localtime_r(&when, &tm);
    // Room for the 11 characters of the stamp and its terminator.
    char stamp[16];
    std::strftime(stamp, sizeof(stamp), "[%H:%M:%S] ", &tm);
    // The line goes in without state bits; the loop below then marks it done.
    m_lines.insert(m_lines.begin(), EventLine{stamp + LoadString(id & 0xFFFF), id & 0xFFFF, kImageDone});
    for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) {
        const uint32_t d = m_lines[static_cast<size_t>(i)].data;
        const uint32_t nameId = d & 0xFFFF;
        if (i < kUndoLines) {
            if (!(d & (kEventDone | kEventNotUndoable)))
                Rebuild(i, kImageDone, nameId | kEventDone);
        } else if (!(d & kEventNotUndoable)) {
            // With 21 lines, the one at index 20 is the first to pass out of reach.
            Rebuild(i, kImageNotUndoable, nameId | kEventNotUndoable);
        }
    }
    Changed();
}

void CEventLog::MarkUndone() {
    // Jump has set the marks before it calls the owner, so marking again here would shift them.
    if (m_bJumping)
        return;
    size_t i = 0;
    while (i < m_lines.size() && (m_lines[i].data & kEventUndone))
        ++i;
    if (i < m_lines.size() && !(m_lines[i].data & kEventNotUndoable))
        Rebuild(static_cast<int>(i), kImageUndone, (m_lines[i].data & 0xFFFF) | kEventUndone);
    Changed();
}

void CEventLog::MarkRedone() {
    if (m_bJumping || m_lines.empty())
        return;
    // The undone line nearest the older end is redone first: 5 lines start the scan at index 4, 30
    // lines at 19.
    int i = m_lines.size() < 21 ? static_cast<int>(m_lines.size()) - 1 : kUndoLines - 1;
    while (i >= 0 && (m_lines[static_cast<size_t>(i)].data & kEventDone))
        --i;
    if (i >= 0 && !(m_lines[static_cast<size_t>(i)].data & kEventNotUndoable))
        Rebuild(i, kImageDone, (m_lines[static_cast<size_t>(i)].data & 0xFFFF) | kEventDone);
    Changed();
}

void CEventLog::Jump(int s) {
    if (m_owner.kind == 4 || s < 0 || s >= kUndoLines || s >= static_cast<int>(m_lines.size()))
        return;
    auto data = [this](int i) { return m_lines[static_cast<size_t>(i)].data; };
    int u = 0, r = 0;
    if (data(s) & kEventDone) {
        // For undone, done, done with s = 2, all three end undone and u is 2, as the first was
        // undone already.
        for (int i = 0; i <= s; ++i) {
            if (data(i) & kEventDone)
                ++u;
            Rebuild(i, kImageUndone, (data(i) & 0xFFFF) | kEventUndone);
        }
    } else if (data(s) & kEventUndone) {
        Rebuild(s, kImageDone, (data(s) & 0xFFFF) | kEventDone);
        r = 1;
        const int last = std::min(kUndoLines, static_cast<int>(m_lines.size()));
        for (int i = s + 1; i < last; ++i) {
            if (data(i) & kEventNotUndoable)
                continue;
            if (data(i) & kEventUndone)
                ++r;
            Rebuild(i, kImageDone, (data(i) & 0xFFFF) | kEventDone);
        }
    }
    m_bJumping = true;
    for (int i = 0; i < u; ++i)
        if (m_owner.undo)
            m_owner.undo();
    for (int i = 0; i < r && u == 0; ++i)
        if (m_owner.redo)
            m_owner.redo();
    m_bJumping = false;
    m_nSelection = s;
    Changed();
}

void CEventLog::AddText(const std::string& text) {
    m_lines.push_back(EventLine{text, 0, kImageNone});
    m_nSelection = static_cast<int>(m_lines.size()) - 1;
    Changed();
}

} // namespace dlv
