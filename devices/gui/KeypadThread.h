#pragma once
// The radar's keypad as keys of this program: while the port layer holds a
// transport of the Ethernet transport library, keypad reports that arrive
// over it become key presses in the program's own focused widget (never
// other programs' windows).
#include <Qt>

#include <atomic>
#include <thread>

namespace dlv {

class CKeypadThread {
public:
    CKeypadThread() = default;
    // Stops the thread (it wakes within half a second) and joins it.
    ~CKeypadThread();
    CKeypadThread(const CKeypadThread &) = delete;
    CKeypadThread &operator=(const CKeypadThread &) = delete;

    // Runs while a transport is there; at once ends when none is.
    void Start();
    bool Running() const { return m_running; }

    // The key of a keypad code 1..9; false for any other code.
    static bool KeyOfCode(int code, Qt::Key *key, Qt::KeyboardModifiers *modifiers);

private:
    void Run();
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};

} // namespace dlv
