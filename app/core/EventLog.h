#pragma once
// The lines of an event log window: one time-stamped line per undo snapshot,
// newest first, each carrying its EventItemData. The window (CEventDlg) shows
// these lines; this class keeps their marking in step with the snapshots.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace dlv {

// EventItemData bits; bits 0-15 hold the operation's string id.
inline constexpr uint32_t kEventNotUndoable = 0x10000;
inline constexpr uint32_t kEventDone = 0x20000;
inline constexpr uint32_t kEventUndone = 0x40000;

// Images of the log's lines.
enum EventImage { kImageNone = -1, kImageDone = 0, kImageUndone = 1, kImageNotUndoable = 2 };

struct EventLine {
    std::string text;
    uint32_t data = 0;
    int image = kImageNone;
};

class CEventLog {
public:
    // Owner kinds: 1 profile document, 2 layer document, 3 3D block document, 4 acquisition window.
    struct Owner {
        int kind = 1;
        std::function<void()> undo, redo;
    };
    explicit CEventLog(Owner owner) : m_owner(std::move(owner)) {}

    void AddEvent(unsigned id);
    void AddEventAt(unsigned id, std::time_t when);
    void MarkUndone();
    void MarkRedone();
    // Double click on line s: undoes or redoes every step down or up to it.
    void Jump(int s);
    // A plain text line appended at the end without an image.
    void AddText(const std::string& text);

    const std::vector<EventLine>& Lines() const { return m_lines; }
    int OwnerKind() const { return m_owner.kind; }
    int Selection() const { return m_nSelection; }
    bool m_bJumping = false;

    // Called after every change of the lines (the window redraws).
    std::function<void()> onChanged;

private:
    void Rebuild(int i, int image, uint32_t data);
    void Changed() {
        if (onChanged)
            onChanged();
    }

    Owner m_owner;
    std::vector<EventLine> m_lines;
    int m_nSelection = -1;
};

} // namespace dlv
