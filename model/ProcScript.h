#pragma once
// CProcScript: the recorded processing steps of the program, replayed on
// other profiles. A step is its command id (i32), its parameter count n
// (i32) and n parameters (f64), little-endian, back to back; a ".script"
// file is exactly that byte sequence, without header or trailer.
//
// The script lives in plain C++; the window that lists its steps is given
// through ScriptWindow, made on demand by the factory the program installs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dlv {

// The list window of the script, as the script drives it.
class ScriptWindow {
public:
    virtual ~ScriptWindow() = default;
    // Appends the line of a command and selects it; false when the command
    // has no text (an empty line is added all the same).
    virtual bool AddCommand(unsigned id) = 0;
    virtual bool Clear() = 0;
    // -1: the line after the selection. True when that line is now selected.
    virtual bool SelectItem(int index) = 0;
    // Removes the selected line and selects the same line number again;
    // false when there was no selection or nothing is left to select.
    virtual bool DeleteSelected() = 0;
    virtual int Count() const = 0;
    virtual int Selected() const = 0; // -1 without a selection
    virtual void SetTitle(const std::string& title) = 0;
    // The continue flag, set again after reading ("Стоп" clears it).
    virtual bool TakeContinue() = 0;
    // Closing empties the list; the window then tells the script it is gone.
    virtual void Close() = 0;
};

class CProcScript {
public:
    CProcScript() = default;
    ~CProcScript();
    CProcScript(const CProcScript&) = delete;
    CProcScript& operator=(const CProcScript&) = delete;

    bool IsLoaded() const { return !m_buffer.empty(); }
    // Appends a step and makes it current; lists it in the window.
    bool AddStep(int commandId, int count, const double* params);
    // n = -1 the next step, n >= 0 step n; the window's continue flag on success.
    bool SeekStep(int n);
    bool DeleteCurrentStep();
    void Clear();
    // The whole file checked first: a file that is not a sequence of whole
    // steps of known commands is refused with the reason in *error and the
    // script stays as it was.
    bool Load(const std::string& path, std::string* error = nullptr);
    // Written through a temporary file; a failure is shown to the user.
    bool Save(const std::string& path);

    bool ShowWindow();
    void CloseWindow();
    void UpdateWindowTitle();
    int GetListCount() const;
    int GetListSel() const;

    // The current step.
    int CurId() const { return m_nCurId; }
    int CurCount() const { return m_nCurCount; }
    const double* CurParams() const { return m_curParams.data(); }
    const std::string& Name() const { return m_strName; }
    const std::vector<uint8_t>& Bytes() const { return m_buffer; }
    int StepCount() const;

    // Checks a file image: whole steps, counts not negative, known ids.
    // The steps in out (may be null); false with the reason in *error.
    static bool Parse(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error);
    // The commands a script may hold: those the replay knows.
    static bool IsKnownCommand(int id);

    // Makes the window; installed by the program. Without it the script
    // works without a window.
    std::function<ScriptWindow*()> m_makeWindow;
    // Called by the window when it goes away.
    void WindowGone(ScriptWindow* w) {
        if (m_pWnd == w)
            m_pWnd = nullptr;
    }
    ScriptWindow* Window() const { return m_pWnd; }

private:
    // Makes the step at offset current (it must start inside the buffer).
    void SetCurrent(size_t offset);
    size_t StepLength(size_t offset) const;

    std::vector<uint8_t> m_buffer;
    size_t m_nCursor = 0;
    std::string m_strName;
    int m_nCurId = 0, m_nCurCount = 0;
    std::vector<double> m_curParams;
    ScriptWindow* m_pWnd = nullptr;
};

// The script of the running program (set by the application; may be null).
CProcScript* ApplicationScript();
void SetApplicationScript(CProcScript* script);

} // namespace dlv
