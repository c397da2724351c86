/*
 * Keeps a script as one byte buffer of steps and replays, edits, loads and saves it there. The
 * cursor is the byte offset of the current step, and SetCurrent decodes that step into the id,
 * count and parameters that callers read. Anything that moves the cursor or changes the buffer has
 * to go through it again to keep the two in line. The list window is an optional mirror, filled
 * from the buffer when it is made.
 */
#include "ProcScript.h"

#include "File.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "ScriptSteps.h"
#include "StrFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dlv {

namespace {

constexpr size_t kHead = 8; // id and count

// Put together byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of p.
int32_t ReadI32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}

void WriteI32(uint8_t* p, int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(u >> (8 * i));
}

double ReadF64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

void WriteF64(uint8_t* p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(u >> (8 * i));
}

CProcScript* g_pScript = nullptr;

// The file name without its extension.
std::string FileTitle(const std::string& path) {
    std::string name = FileNamePart(path);
    const size_t dot = name.rfind('.');
    // A dot in first place is part of the name: ".script" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

CProcScript* ApplicationScript() { return g_pScript; }
void SetApplicationScript(CProcScript* script) { g_pScript = script; }

CProcScript::~CProcScript() { CloseWindow(); }

bool CProcScript::IsKnownCommand(int id) { return FindScriptStep(id) != nullptr; }

// Walks the image from header to header and writes out only after the last step has passed. An
// empty image is valid here and gives no steps.
bool CProcScript::Parse(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    size_t pos = 0;
    int step = 0;
    while (pos < size) {
        if (size - pos < kHead)
            return fail(StrFormat("step %d is cut off after %d bytes", step + 1, int(size - pos)));
        const int32_t id = ReadI32(data + pos);
        const int32_t count = ReadI32(data + pos + 4);
        if (count < 0)
            return fail(StrFormat("step %d has a negative parameter count %d", step + 1, count));
        // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 20
        // bytes after the header there is room for 2 parameters, so a count of 3 is refused.
        if (uint64_t(count) > (size - pos - kHead) / 8)
            return fail(StrFormat("step %d announces %d parameters, the file holds only %d", step + 1, count,
                                  int((size - pos - kHead) / 8)));
        if (!IsKnownCommand(id))
            return fail(StrFormat("step %d has the unknown command %d", step + 1, id));
        pos += kHead + 8 * size_t(count);
        ++step;
    }
    if (out)
        out->assign(data, data + size);
    return true;
}

// At least 8 even for a negative count, so a walk over the buffer always moves forward.
size_t CProcScript::StepLength(size_t offset) const {
    return kHead + 8 * size_t(std::max(0, ReadI32(m_buffer.data() + offset + 4)));
}

// The parameters are copied out as doubles, so a pointer from CurParams is good only until the
// next call.
void CProcScript::SetCurrent(size_t offset) {
    m_nCursor = offset;
    const uint8_t* p = m_buffer.data() + offset;
    m_nCurId = ReadI32(p);
    m_nCurCount = ReadI32(p + 4);
    m_curParams.resize(size_t(m_nCurCount));
    for (int i = 0; i < m_nCurCount; ++i)
        m_curParams[size_t(i)] = ReadF64(p + kHead + 8 * size_t(i));
}

int CProcScript::StepCount() const {
    int n = 0;
    for (size_t pos = 0; pos < m_buffer.size(); pos += StepLength(pos))
        ++n;
    return n;
}

bool CProcScript::AddStep(int commandId, int count, const double* params) {
    if (count < 0 || (count > 0 && !params))
        return false;
    const size_t old = m_buffer.size();
    try {
        m_buffer.resize(old + kHead + 8 * size_t(count));
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the vector as it was, so the script is unchanged.
        return false;
    }
    uint8_t* p = m_buffer.data() + old;
    WriteI32(p, commandId);
    WriteI32(p + 4, count);
    for (int i = 0; i < count; ++i)
        WriteF64(p + kHead + 8 * size_t(i), params[i]);
    // Must come before ShowWindow below, which lists the whole buffer, this step included, and
    // selects the line at the cursor. Only a window already open needs the single line added.
    SetCurrent(old);
    if (m_pWnd)
        return m_pWnd->AddCommand(unsigned(commandId));
    return ShowWindow();
}

bool CProcScript::SeekStep(int n) {
    if (!IsLoaded() || n < -1)
        return false;
    if (n == -1) {
        // The current step's own length leads to the next one. Past the last step the script
        // rewinds to step 0 and returns false, which ends a replay loop.
        const size_t next = m_nCursor + kHead + 8 * size_t(std::max(0, m_nCurCount));
        if (next >= m_buffer.size()) {
            SeekStep(0);
            return false;
        }
        SetCurrent(next);
    } else {
        // Steps differ in length, so step n is found only by walking from the start. An index past
        // the end makes step 0 current and returns false.
        size_t pos = 0;
        for (int i = 0; i < n; ++i) {
            pos += StepLength(pos);
            if (pos >= m_buffer.size()) {
                SetCurrent(0);
                return false;
            }
        }
        SetCurrent(pos);
    }
    // Without a window there is nobody to stop the replay, so the move counts as a success.
    if (!m_pWnd && !ShowWindow())
        return true;
    if (!m_pWnd)
        return true;
    m_pWnd->SelectItem(n);
    return m_pWnd->TakeContinue();
}

bool CProcScript::DeleteCurrentStep() {
    if (!IsLoaded())
        return false;
    // Measured before the erase; afterwards the following step stands at the same offset and
    // becomes the current one.
    const size_t len = StepLength(m_nCursor);
    m_buffer.erase(m_buffer.begin() + std::ptrdiff_t(m_nCursor), m_buffer.begin() + std::ptrdiff_t(m_nCursor + len));
    bool ok = true;
    if (m_pWnd)
        ok = m_pWnd->DeleteSelected();
    if (m_buffer.empty()) {
        m_nCursor = 0;
        m_nCurId = m_nCurCount = 0;
        m_curParams.clear();
        return false;
    }
    if (ok && m_nCursor < m_buffer.size())
        SetCurrent(m_nCursor);
    else {
        // The last step was removed or the list reported no selection: the first step becomes
        // current and the caller gets false.
        ok = false;
        SetCurrent(0);
    }
    return ok;
}

// Leaves the window alone; Load closes it before calling this.
void CProcScript::Clear() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_nCursor = 0;
    m_nCurId = m_nCurCount = 0;
    m_curParams.clear();
    m_strName.clear();
}

bool CProcScript::Load(const std::string& path, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error)
            *error = FileErrorText(path, errno ? errno : ENOENT);
        return false;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> steps;
    if (!Parse(data.data(), data.size(), &steps, error))
        return false;
    // Parse accepts an empty file, but an empty buffer means no script is loaded, so it is refused
    // here while the old script is still intact.
    if (steps.empty()) {
        if (error)
            *error = "the file holds no step";
        return false;
    }
    // The old list goes first, and ShowWindow then builds a new one from the new buffer.
    CloseWindow();
    Clear();
    m_buffer = std::move(steps);
    SetCurrent(0);
    m_strName = FileTitle(path);
    ShowWindow();
    UpdateWindowTitle();
    SeekStep(0);
    return true;
}

bool CProcScript::Save(const std::string& path) {
    if (!IsLoaded())
        return false;
    // Written whole or not at all: a failed save keeps the old file.
    if (!WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size()))) {
        ShowMessage(FileErrorText(path, errno ? errno : EIO), {}, MsgIcon::Error);
        return false;
    }
    // The script takes the name of the file it was saved to and goes back to step 0.
    m_strName = FileTitle(path);
    UpdateWindowTitle();
    SeekStep(0);
    return true;
}

bool CProcScript::ShowWindow() {
    if (m_pWnd)
        return true;
    if (!m_makeWindow)
        return false;
    m_pWnd = m_makeWindow();
    if (!m_pWnd)
        return false;
    UpdateWindowTitle();
    int line = 0, current = 0;
    for (size_t pos = 0; pos < m_buffer.size(); pos += StepLength(pos), ++line) {
        m_pWnd->AddCommand(unsigned(ReadI32(m_buffer.data() + pos)));
        if (pos == m_nCursor)
            current = line;
    }
    if (IsLoaded())
        m_pWnd->SelectItem(current);
    return true;
}

void CProcScript::CloseWindow() {
    if (ScriptWindow* w = m_pWnd) {
        // Cleared before Close, because the closing window reports back through WindowGone and
        // must not be reached through this pointer any more.
        m_pWnd = nullptr;
        w->Close();
    }
}

void CProcScript::UpdateWindowTitle() {
    if (m_pWnd)
        m_pWnd->SetTitle(m_strName.empty() ? "New script" : m_strName);
}

// -1 tells a missing window from an empty list, which gives 0.
int CProcScript::GetListCount() const { return m_pWnd ? m_pWnd->Count() : -1; }
int CProcScript::GetListSel() const { return m_pWnd ? m_pWnd->Selected() : -1; }

} // namespace dlv
