#pragma once
// The single-instance block "Delvora32MappingFile-1": 1024 bytes of POSIX
// shared memory, per user. Offset 0 names the main window of the instance
// that created its frame last (its process id here); offset 4 holds the
// UTF-16 path a second start hands over. The hand-over message itself goes
// over a local socket named after the block in the user's private folder.
#include <cstdint>
#include <string>

namespace dlv {

inline constexpr uint32_t kMsgHandOver = 0x473;
inline constexpr int kBlockSize = 1024;
inline constexpr int kMaxHandOverChars = 509;

class InstanceBlock {
public:
    InstanceBlock() = default;
    ~InstanceBlock();
    InstanceBlock(const InstanceBlock&) = delete;
    InstanceBlock& operator=(const InstanceBlock&) = delete;

    // "/Delvora32MappingFile-1-<uid>", with "-<key>" after it when
    // DELVORA_INSTANCE_KEY names one (letters, digits, "-", "_", ".").
    static std::string Name();
    // Path of the hand-over socket; empty without a private folder.
    static std::string SocketPath();

    // Creates or opens the block (another name only in tests). False when it
    // cannot be had at all.
    bool Create(const std::string& name = Name());
    static void Remove(const std::string& name);
    bool IsOpen() const { return m_pData != nullptr; }
    bool AlreadyExisted() const { return m_bExisted; }
    int LastError() const { return m_nError; }

    uint32_t ReadWindow() const;
    void WriteWindow(uint32_t window);
    // Zero-fills the path area and writes at most 509 characters; returns the count written.
    int WritePath(const std::u16string& path);
    std::u16string ReadPath() const;

private:
    uint8_t* m_pData = nullptr;
    bool m_bExisted = false;
    int m_nError = 0;
};

// Whether the window named in the block still belongs to a running instance.
bool IsInstanceWindow(uint32_t window);

// Second start: when another instance runs and there is a path to hand over,
// writes it into the block, sends the hand-over message and returns true
// (this process should end). False: go on as an instance of its own.
bool HandOverToRunningInstance(InstanceBlock& block, const std::string& firstArg);

// Sends message 0x473 with the character count to the running instance.
bool SendHandOver(int count);

} // namespace dlv
