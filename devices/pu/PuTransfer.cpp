/*
 * Moves files between a local folder and the recorder unit, deletes files on the unit, and
 * converts profiles between .dat and .gpr on the way. The batch methods add up the sizes, pass the
 * files one by one to a single-file method and count what succeeded; a cancel ends the batch.
 * Files travel in 512-byte blocks, with repeats for a failed block and, for downloads, fresh
 * starts of the whole file. The byte count and start time are shared by a batch, so StartClock has
 * to run before blocks are counted. A Yes to overwriting sets m_bOverwriteAll, and later files are
 * then replaced without a question.
 */
#include "PuTransfer.h"

#include "AtomicFile.h"

#include "Codepage.h"
#include "F4Profile.h"
#include "FileUtil.h"
#include "GPRProf.h"
#include "MessageSink.h"
#include "Paths.h"
#include "PortChooser.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace dlv {

namespace fs = std::filesystem;

namespace {

constexpr unsigned IDS_NONE_SELECTED = 51859, IDS_NO_ROOM = 51866, IDS_COPYING = 51865, IDS_COPIED = 51867,
                   IDS_FROM_UNIT = 51868, IDS_TO_UNIT = 51870, IDS_DAT_TO_GPR = 51869, IDS_GPR_TO_DAT = 51873,
                   IDS_CONVERT_FAILED = 51871, IDS_READ_RETRY = 51852, IDS_DELETE_DAMAGED = 40037,
                   IDS_OVERWRITE = 32967, IDS_COPY_ERROR = 32964, IDS_CANCELLED = 32965, IDS_PREPARING = 32969,
                   IDS_DELETING = 32957, IDS_DELETED = 32960, IDS_WRITE_ERROR_TRANSFER = 51853;
// Failures in a row on one block before it is given up; a block that gets through sets the count
// back to 0.
constexpr int kRetries = 5;
// Fresh starts of one download made without asking the user.
constexpr int kAutoRestarts = 2;

std::string Text(unsigned id) {
    return LoadString(id);
}

// Shared by all transfers in the process. Being atomic, it can be switched from another thread
// while a transfer runs; when false, Sleep returns at once.
std::atomic<bool> g_pauses{true};

void Sleep(int ms) {
    if (g_pauses)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool EndsWithNoCase(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size())
        return false;
    // The casts to uint8_t matter: toupper is undefined for negative values, which a plain char
    // above 0x7F may be.
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::toupper(uint8_t(s[s.size() - tail.size() + i])) != std::toupper(uint8_t(tail[i])))
            return false;
    return true;
}

// write may take fewer bytes than asked for, so the loop moves on by what was taken and repeats an
// interrupted call. A count of 0 is a failure, which keeps the loop from running forever.
bool WriteAll(int fd, const uint8_t *p, std::size_t n) {
    while (n) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

void ReportPuFileError(const std::string &path, int err) {
    ShowMessage(path + "\n" + ErrnoText(err), ErrorCaption(), MsgIcon::Error);
}

} // namespace

void CPuTransfer::SetPauses(bool on) { g_pauses = on; }

// The unit changes a little above 9 M and 9 K, and the division cuts: 9216 is shown in bytes,
// 10000 as 9 K, and 9437184 still as 9216 K.
std::string CPuTransfer::SizeText(uint64_t bytes) {
    if (bytes > 9437184)
        return StrFormat(Text(32959).c_str(), std::to_string(bytes / 1048576).c_str(), "M");
    if (bytes >= 9217)
        return StrFormat(Text(32959).c_str(), std::to_string(bytes / 1024).c_str(), "K");
    return StrFormat(Text(32959).c_str(), std::to_string(bytes).c_str(), " ");
}

std::string CPuTransfer::LocalName(const uint8_t *entry) {
    // Separators, NUL and control bytes become '_'; the rest is the unit's
    // 8-bit code page.
    std::string raw = CPUDev::EntryName(entry);
    for (char &c : raw) {
        const uint8_t b = uint8_t(c);
        if (b < 0x20 || b == 0x7F || c == '/' || c == '\\')
            c = '_';
    }
    std::string name = AnsiToUtf8(raw);
    // An empty name or one of dots alone could mean the folder itself or its parent, so ".."
    // becomes "__" and an empty name "_".
    if (name.find_first_not_of('.') == std::string::npos)
        name = std::string(std::max<std::size_t>(name.size(), 1), '_');
    return name;
}

void CPuTransfer::StartClock(uint64_t total) {
    m_total = total;
    m_done = 0;
    m_start = std::chrono::steady_clock::now();
    // A negative value makes the next AddDone that has bytes to count show a time, whatever it is.
    m_lastShownSec = -1;
}

void CPuTransfer::AddDone(uint64_t n, IPuProgress &p) {
    // Capped at the total, so the unsigned difference below cannot wrap when a file brings more
    // bytes than its entry said.
    m_done = std::min(m_total, m_done + n);
    p.SetRemaining(SizeText(m_total - m_done));
    // With nothing done there is no speed to go by, and the estimate would divide by zero.
    if (!m_done)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The rest is taken to go at the average speed so far: 2 MB of 10 MB in 4 s leaves 4 * 8 / 2 =
    // 16 s.
    const auto left = int64_t(elapsed * double(m_total - m_done) / double(m_done));
    // Rewritten only when it moved by more than a second down, or went up.
    if (m_lastShownSec < 0 || left < m_lastShownSec - 1 || left > m_lastShownSec) {
        m_lastShownSec = left;
        p.SetTime(StrFormat(LoadString(64996).c_str(), std::to_string(left).c_str()));
    }
}

// Returns the local path, or an empty string when the file was skipped, failed or cancelled; the
// caller asks p to tell a cancel apart. The entry must hold its full 32 bytes, since the size is
// read from its end.
std::string CPuTransfer::DownloadFile(const uint8_t *entry, const std::string &folder, IPuProgress &p) {
    // An entry begins with its name field, so it can serve directly as the raw name for open and
    // delete.
    const char *raw = reinterpret_cast<const char *>(entry);
    uint32_t handle = m_dev.OpenFile(raw, true);
    if (!handle)
        return {};
    const std::string name = LocalName(entry);
    const std::string target = JoinPath(folder, name);
    std::error_code ec;
    if (fs::exists(target, ec) && !m_bOverwriteAll) {
        const MsgAnswer a = ShowMessage(Text(IDS_OVERWRITE), {}, MsgIcon::Question, MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Yes) {
            m_bOverwriteAll = true;
        } else {
            // No skips just this file; Cancel also ends the batch, through p.
            if (a == MsgAnswer::Cancel)
                p.Cancel();
            m_dev.CloseFile(handle);
            return {};
        }
    }
    // Written beside the target under another name and renamed when whole:
    // a failed or cancelled copy leaves no part of a file, nor harms an old one.
    CAtomicFile out;
    int openErr = 0;
    if (!out.Open(target, &openErr)) {
        ReportPuFileError(target, openErr);
        m_dev.CloseFile(handle);
        return {};
    }
    const int fd = out.Handle();
    const uint32_t size = CPUDev::EntrySize(entry);
    p.SetTitle(Text(IDS_FROM_UNIT));
    p.SetFile(name);
    // Leaves room for the position k + 1 after the last block: 1000 bytes are two blocks, and 1000
    // / 512 + 2 = 3.
    p.SetRange(int(size / 512 + 2));
    p.SetPos(0);

    uint8_t buf[CPUDev::kBlock];
    uint32_t k = 0;
    int failures = 0, restarts = 0;
    uint64_t doneHere = 0;
    bool ok = false, failed = false;
    while (!p.Cancelled()) {
        const int g = m_dev.ReadBlock(handle, k, buf, CPUDev::kBlock);
        if (g != 0) {
            const int n = std::min(std::abs(g), CPUDev::kBlock);
            if (!WriteAll(fd, buf, std::size_t(n))) {
                ReportPuFileError(target, errno);
                failed = true;
                break;
            }
            // Moves on only after the block is written locally, so a failed read asks for the same
            // block again.
            ++k;
            failures = 0;
            doneHere += uint64_t(n);
            AddDone(uint64_t(n), p);
        } else if (++failures < kRetries) {
            // Four failures in a row each put the unit back to block k; the fifth leads to a fresh
            // start or the end of the copy.
            m_dev.Seek(handle, k);
        } else {
            // The first two fresh starts go without a question; after that the user is asked each
            // time.
            bool again = restarts < kAutoRestarts;
            if (!again) {
                const MsgAnswer a = ShowMessage(StrFormat(Text(IDS_READ_RETRY).c_str(), name.c_str()), ErrorCaption(),
                                                MsgIcon::Error, MsgButtons::RetryCancel);
                again = a == MsgAnswer::Retry;
            }
            if (!again) {
                // Closed before the file may be deleted, and set to 0 so that it is not closed
                // again after the loop. The unit's file goes only if the user agrees; the copy has
                // failed either way.
                m_dev.CloseFile(handle);
                handle = 0;
                if (ShowMessage(StrFormat(Text(IDS_DELETE_DAMAGED).c_str(), name.c_str()), "Ahtung",
                                MsgIcon::Warning, MsgButtons::OkCancel) == MsgAnswer::Ok)
                    m_dev.DeleteFile(raw, true);
                failed = true;
                break;
            }
            ++restarts;
            m_dev.CloseFile(handle);
            // Both calls are needed: cutting the file does not move the write position, and the
            // next write would leave a gap of zeros before it.
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                ReportPuFileError(target, errno);
                handle = 0;
                failed = true;
                break;
            }
            Sleep(100);
            handle = m_dev.OpenFile(raw, true);
            // The bytes of the dropped attempt will be counted again, so they come off the batch's
            // count. The minimum is needed because m_done was capped and may be smaller than
            // doneHere.
            m_done -= std::min(m_done, doneHere);
            doneHere = 0;
            if (!handle) {
                failed = true;
                break;
            }
            m_dev.Seek(handle, 0);
            k = 0;
            failures = 0;
        }
        p.SetPos(int(k + 1));
        // The unit marks its last block, and only that sets ok; a loop left for another reason is
        // not taken for a whole copy.
        if (g < 0) {
            ok = true;
            break;
        }
    }
    if (handle)
        m_dev.CloseFile(handle);
    int err = 0;
    // Commit is reached only when all the other conditions allow it. A failure with none of them
    // set is therefore the commit's own, not reported yet, and EIO fills in when it gave no errno.
    if (!ok || failed || p.Cancelled() || !out.Commit(&err)) {
        if (ok && !failed && !p.Cancelled())
            ReportPuFileError(target, err ? err : EIO);
        out.Abort();
        return {};
    }
    // Comes after Commit, so the unit's file is removed only once the local one is in place.
    if (m_bDeleteAfterCopy) {
        p.SetTitle("Deleting");
        Sleep(25);
        m_dev.DeleteFile(raw, true);
    }
    p.SetPos(int(size / 512 + 2));
    return target;
}

CPuTransfer::Outcome CPuTransfer::Download(const std::vector<std::vector<uint8_t>> &entries,
                                           const std::string &folder, uint64_t freeBytes, IPuProgress &p) {
    Outcome out;
    if (entries.empty()) {
        ShowMessageId(IDS_NONE_SELECTED);
        return out;
    }
    uint64_t total = 0;
    for (auto &e : entries)
        total += CPUDev::EntrySize(e.data());
    // Checked before any file is created; a batch that would fill the free room exactly is refused
    // too.
    if (total >= freeBytes) {
        ShowMessage(StrFormat(Text(IDS_NO_ROOM).c_str(), int(total)));
        return out;
    }
    p.SetTitle(Text(IDS_COPYING));
    StartClock(total);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const uint8_t *e = entries[i].data();
        p.SetRemaining(SizeText(m_total - m_done));
        p.SetCounts(StrFormat("%d/%d", int(entries.size() - i), int(entries.size())));
        const std::string local = DownloadFile(e, folder, p);
        // Asked before the empty path is looked at, since a cancelled download returns one too and
        // would be shown as a copy error.
        if (p.Cancelled()) {
            out.cancelled = true;
            break;
        }
        if (local.empty()) {
            ShowMessageId(IDS_COPY_ERROR, MsgIcon::Error);
            continue;
        }
        ++out.files;
        out.bytes += CPUDev::EntrySize(e);
        // The result is not used: the file already counts as copied, and one that cannot be
        // converted stays as a .dat.
        if (EndsWithNoCase(local, "DAT"))
            ConvertDatToGpr(local, p);
    }
    ShowMessage(StrFormat(Text(IDS_COPIED).c_str(), int(out.bytes), out.files), {}, MsgIcon::Information);
    if (out.cancelled)
        ShowMessageId(IDS_CANCELLED, MsgIcon::Information);
    return out;
}

// Returns the length of the last read, 0 to 512, or a kPu code; Upload counts results from 0 up as
// sent.
int CPuTransfer::UploadFile(const std::string &path, const std::vector<std::string> &unitNames, IPuProgress &p) {
    // The unit's name: the file's name cut to 8.3 (Linux keeps no short names).
    const std::string base = fs::path(path).filename().string();
    if (base.empty())
        return kPuNoShortName;
    uint8_t field[12];
    CPUDev::MakeShortName(field, Utf8ToAnsi(base).c_str());
    const std::string unitName = CPUDev::EntryName(field);
    // With equal lengths, the comparison of endings becomes equality without regard to case.
    auto same = [&](const std::string &n) {
        return n.size() == unitName.size() && EndsWithNoCase(n, unitName);
    };
    if (!m_bOverwriteAll && std::any_of(unitNames.begin(), unitNames.end(), same)) {
        const MsgAnswer a = ShowMessage(Text(IDS_OVERWRITE), {}, MsgIcon::Question, MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Yes)
            m_bOverwriteAll = true;
        else {
            if (a == MsgAnswer::Cancel)
                p.Cancel();
            return kPuSkipped;
        }
    }
    const uint32_t handle = m_dev.CreateFile(reinterpret_cast<const char *>(field), true);
    if (!handle)
        return kPuSkipped;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportPuFileError(path, errno);
        m_dev.CloseFile(handle);
        return kPuNoLocalFile;
    }
    const int64_t length = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    p.SetTitle(Text(IDS_TO_UNIT));
    p.SetFile(base);
    p.SetRange(int((length + 2) / 512));
    p.SetPos(0);
    uint8_t buf[CPUDev::kBlock];
    int64_t j = 0;
    int failures = 0, result = 0;
    int64_t f = 0;
    for (;;) {
        // The offset is worked out from j on each pass, so going back to an earlier block needs no
        // seek: block 3 starts at 1536.
        const ssize_t got = ::pread(fd, buf, sizeof buf, off_t(j * CPUDev::kBlock));
        if (got < 0) {
            ReportPuFileError(path, errno);
            result = kPuReadError;
            break;
        }
        result = int(got);
        if (got > 0) {
            f = m_dev.WriteBlock(handle, uint32_t(j), buf, int(got));
            // The unit answers with the block it wants next. After block 5, a 6 means it was
            // taken, a 3 sends the loop back to block 3, and -1 sends block 5 again.
            if (f == j + 1) {
                ++j;
                failures = 0;
                AddDone(uint64_t(got), p);
            } else if (++failures >= kRetries) {
                ShowMessage(StrFormat(Text(IDS_WRITE_ERROR_TRANSFER).c_str(), int(f)), ErrorCaption(), MsgIcon::Error);
                result = kPuWriteError;
                break;
            } else if (f >= 0 && f * CPUDev::kBlock < length) {
                j = f; // the unit names the block it wants
            }
            // A block past the end of the file is none to send: this one is tried again.
        }
        p.SetPos(int(j + 1));
        // A short read is the end of the file, but only when its block was taken; after a refusal
        // the loop has to go round again. A file of 1024 bytes ends with a third read, which
        // brings 0 bytes.
        if (p.Cancelled() || (got < CPUDev::kBlock && failures == 0))
            break;
    }
    ::close(fd);
    m_dev.CloseFile(handle);
    // The unit holds only part of the file at this point, so it is deleted once its handle is
    // closed.
    if (p.Cancelled())
        m_dev.DeleteFile(reinterpret_cast<const char *>(field), true);
    return result;
}

CPuTransfer::Outcome CPuTransfer::Upload(const std::vector<std::string> &paths,
                                         const std::vector<std::string> &unitNames, IPuProgress &p) {
    Outcome out;
    if (paths.empty()) {
        ShowMessageId(IDS_NONE_SELECTED);
        return out;
    }
    uint64_t total = 0;
    std::error_code ec;
    // With an error code, file_size returns -1 instead of throwing; such a path adds 0, not a huge
    // number.
    for (auto &path : paths)
        total += fs::file_size(path, ec) == uintmax_t(-1) ? 0 : fs::file_size(path, ec);
    StartClock(total);
    p.SetFile(Text(IDS_PREPARING));
    p.SetPos(0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        p.SetRemaining(SizeText(m_total - m_done));
        p.SetCounts(StrFormat("%d/%d", int(paths.size() - i), int(paths.size())));
        uint32_t freeClusters = 0, disk = 0;
        // Asked again for each file, as earlier uploads use up room. It also sets m_nUnitInfo, so
        // it has to come before the test for conversion.
        const bool info = m_dev.GetInfo(&freeClusters, &disk);
        std::string send = paths[i];
        std::string temp;
        if (EndsWithNoCase(send, ".gpr") && m_dev.m_nUnitInfo < 2) {
            temp = ConvertGprToDat(send, p);
            // A failed conversion does not stop the upload: send still names the .gpr, which goes
            // out as it is.
            if (temp.empty())
                ShowMessage(StrFormat(Text(IDS_CONVERT_FAILED).c_str(), send.c_str()));
            else
                send = temp;
        }
        const uint64_t size = fs::file_size(send, ec);
        // Room is counted in whole clusters: 10 free ones take 10 * 130560 = 1305600 bytes.
        // Without an answer from the unit the check is left out and the upload is tried.
        if (info && size > uint64_t(freeClusters) * CPUDev::kClusterBytes) {
            ShowMessage(StrFormat(Text(IDS_NO_ROOM).c_str(), int(size)));
        } else {
            const int r = UploadFile(send, unitNames, p);
            if (p.Cancelled()) {
                out.cancelled = true;
            } else if (r >= 0) {
                ++out.files;
                out.bytes += size;
            } else {
                ShowMessageId(IDS_COPY_ERROR, MsgIcon::Error);
            }
        }
        // Set only when a converted copy was sent, so the user's own file is never removed here.
        // It runs before the cancel check, so a cancelled upload clears its copy too.
        if (!temp.empty() && ::unlink(temp.c_str()) != 0)
            ReportPuFileError(temp, errno);
        if (out.cancelled)
            break;
    }
    ShowMessage(StrFormat(Text(IDS_COPIED).c_str(), int(out.bytes), out.files), {}, MsgIcon::Information);
    if (out.cancelled)
        ShowMessageId(IDS_CANCELLED, MsgIcon::Information);
    return out;
}

bool CPuTransfer::DeleteUnitFile(const uint8_t *entry) {
    char field[12];
    std::memcpy(field, entry, 12);
    // A part that begins with NUL is sent as blanks, the way MakeShortName leaves a missing part.
    // The change is made in a copy, and the entry stays as listed.
    if (field[0] == 0)
        std::memset(field, ' ', 8);
    if (field[8] == 0)
        std::memset(field + 8, ' ', 3);
    return m_dev.DeleteFile(field, true);
}

CPuTransfer::Outcome CPuTransfer::Delete(const std::vector<std::vector<uint8_t>> &entries, IPuProgress &p) {
    Outcome out;
    if (entries.empty()) {
        ShowMessageId(IDS_NONE_SELECTED);
        return out;
    }
    uint64_t left = 0;
    for (auto &e : entries)
        left += CPUDev::EntrySize(e.data());
    p.SetTitle(Text(IDS_DELETING));
    p.SetRange(int(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const uint8_t *e = entries[i].data();
        p.SetFile(CPUDev::EntryName(e));
        p.SetRemaining(SizeText(left));
        p.SetCounts(StrFormat("%d/%d", int(entries.size() - i), int(entries.size())));
        // Looked at between files only; what was deleted before stays deleted and counted.
        if (p.Cancelled()) {
            out.cancelled = true;
            break;
        }
        if (DeleteUnitFile(e)) {
            ++out.files;
            out.bytes += CPUDev::EntrySize(e);
        }
        // Counts the bytes still to be gone through, so it falls after a failed deletion too.
        left -= std::min<uint64_t>(left, CPUDev::EntrySize(e));
        p.SetPos(int(i + 1));
    }
    ShowMessage(StrFormat(Text(IDS_DELETED).c_str(), out.files), {}, MsgIcon::Information);
    return out;
}

bool CPuTransfer::ConvertDatToGpr(const std::string &path, IPuProgress &p) {
    p.SetTitle(Text(IDS_DAT_TO_GPR));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportPuFileError(path, errno);
        return false;
    }
    CGPRProf old(false);
    std::string why;
    const bool read = old.ReadProfile(fd, &why);
    ::close(fd);
    // The trace count is checked before anything is created: a profile
    // without traces stays as it came and no empty .gpr is left.
    if (!read || old.GetTraceCount() < 1)
        return false;
    CF4Profile prof(false);
    if (!prof.LoadFromGprProf(old))
        return false;
    prof.CalcFirstArrival();
    // The new file lies beside the old one: LINE1.DAT gives LINE1.gpr.
    const std::string gpr = fs::path(path).replace_extension(".gpr").string();
    if (!prof.SaveFile(gpr))
        return false;
    // The .dat goes only after the .gpr is saved. If it cannot be removed, that is reported, but
    // the conversion still counts as done.
    if (::unlink(path.c_str()) != 0)
        ReportPuFileError(path, errno);
    return true;
}

std::string CPuTransfer::ConvertGprToDat(const std::string &path, IPuProgress &p) {
    p.SetTitle(Text(IDS_GPR_TO_DAT));
    CF4Profile prof(false);
    if (!prof.LoadFile(path))
        return {};
    // Beside no file of the user's: the older profile is only sent.
    const std::string dat =
        JoinPath(PrivateTempDir(), fs::path(path).filename().replace_extension(".dat").string());
    return prof.ExportGprProf(dat) ? dat : std::string();
}

} // namespace dlv
