/*
 * Writes MIME package files, the .desktop entry and the default-application list below the XDG
 * folders. RegisterSplitVerb and RegisterFileType store their parts in the shared Entry() and
 * rewrite the whole .desktop file from it, so that file holds what this process has registered so
 * far. RegisterFileType writes the package, then the entry, then the default, and stops at the
 * first error.
 */
#include "ShellRegistration.h"

#include "FileUtil.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dlv {

namespace {

constexpr long kErrorBadLength = 82;

std::string Home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}
std::string XdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // The XDG rules accept absolute paths only, so a relative or empty value counts as unset.
    if (v && *v == '/')
        return v;
    return Home() + fallback;
}
std::string DataHome() { return XdgDir("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHome() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }

long MakeDirs(const std::string& path) {
    for (size_t p = 1; p <= path.size(); ++p) {
        // Each '/' after the first character, and the end of the path, closes one prefix: "/a/b"
        // makes "/a" and then "/a/b".
        if (p != path.size() && path[p] != '/')
            continue;
        const std::string d = path.substr(0, p);
        if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// A missing file reads as empty text: RegisterFileType then sees a difference and writes, and
// SetListValue starts with no lines.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

long WriteAll(const std::string& path, const std::string& text) {
    // The path needs a '/', because what stands before the last one is created as a folder.
    const auto slash = path.rfind('/');
    if (long e = MakeDirs(path.substr(0, slash)))
        return e;
    // Silent on failure: the old registration stays.
    if (!WriteFileAtomically(path, text))
        return errno ? errno : EIO;
    return 0;
}

// Exec keys quote the program as the desktop entry rules want.
std::string QuoteExec(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The entry is one file holding the open command, the types and the split
// action; each registration call rewrites its own part.
struct DesktopEntry {
    // Each registration call replaces it, and both Exec lines use the latest value.
    std::string exe;
    std::vector<std::string> mimeTypes;
    // While verbSwitch is empty, the entry is written without the Split action.
    std::string verbSwitch, verbText;
};

// Lives as long as the process. No lock guards it, so registration calls must not run at the same
// time.
DesktopEntry& Entry() {
    static DesktopEntry e;
    return e;
}

std::string DesktopPath() { return DataHome() + "/applications/" + kDesktopFileName; }

long WriteDesktopEntry() {
    const DesktopEntry& e = Entry();
    std::string t = "[Desktop Entry]\nType=Application\nName=Delvora32\nComment=Delvora32 GPR profiles\n";
    t += "Exec=" + QuoteExec(e.exe) + " %f\nTerminal=false\nCategories=Science;Education;\n";
    // Each type ends with ';', also the last: "MimeType=application/x-delvora32-gpr;".
    if (!e.mimeTypes.empty()) {
        t += "MimeType=";
        for (const std::string& m : e.mimeTypes)
            t += m + ";";
        t += "\n";
    }
    // The action's group has to come last: keys below its header belong to it and no longer to
    // [Desktop Entry].
    if (!e.verbSwitch.empty()) {
        t += "Actions=Split;\n\n[Desktop Action Split]\nName=" + e.verbText + "\n";
        t += "Exec=" + QuoteExec(e.exe) + " %f " + e.verbSwitch + "\n";
    }
    return WriteAll(DesktopPath(), t);
}

// Sets key=value in [section] of an INI-like file, keeping everything else.
long SetListValue(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value) {
    std::istringstream in(ReadAll(path));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    const std::string head = "[" + section + "]";
    // The header must fill the whole line to match; otherwise a new section is appended, set off
    // by an empty line.
    auto sec = std::find(lines.begin(), lines.end(), head);
    if (sec == lines.end()) {
        if (!lines.empty() && !lines.back().empty())
            lines.push_back("");
        lines.push_back(head);
        lines.push_back(key + "=" + value);
    } else {
        auto it = sec + 1;
        bool done = false;
        // Stops at the next line that begins with '[', so the same key in another section is left
        // alone. Only the first match is replaced.
        for (; it != lines.end() && !(it->size() && (*it)[0] == '['); ++it)
            if (it->rfind(key + "=", 0) == 0) {
                *it = key + "=" + value;
                done = true;
                break;
            }
        // A new key goes directly below the header, which needs no search for the section's end.
        // The insertion invalidates sec and it, so neither may be used afterwards.
        if (!done)
            lines.insert(sec + 1, key + "=" + value);
    }
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return WriteAll(path, out);
}

// Covers element text. Quotes stay as they are, so the result does not suit an attribute value.
std::string XmlEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '&')
            o += "&amp;";
        else if (c == '<')
            o += "&lt;";
        else if (c == '>')
            o += "&gt;";
        else
            o += c;
    }
    return o;
}

// Runs the MIME database update on the user's folder; a missing tool only
// leaves the database as it was.
void UpdateMimeDatabase(const std::string& mimeDir) {
    const pid_t pid = ::fork();
    // The child must leave through exec or _exit; if it returned, the caller's code would run in
    // two processes.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("update-mime-database", "update-mime-database", mimeDir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) {
        int st = 0;
        // A signal can interrupt the wait; without the retry the ended child would remain as a
        // zombie. Its exit status is not looked at.
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string WithoutBlanks(std::string s) {
    // Taking the character as unsigned char keeps isspace defined for bytes above 127, as in UTF-8
    // text.
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

} // namespace

// Blanks and all dots are dropped and the rest is lowered, so " .GPR" and "gpr" give the same
// type.
std::string MimeTypeOf(const std::string& extension) {
    std::string ext = WithoutBlanks(extension);
    ext.erase(std::remove(ext.begin(), ext.end(), '.'), ext.end());
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "application/x-delvora32-" + ext;
}

long RegisterSplitVerb(const std::string& exePath, const std::string& switchText, const std::string& verbText) {
    // Checked before Entry() changes, so a refused call leaves an earlier action in place.
    if (switchText.empty() || verbText.empty())
        return kErrorBadLength;
    Entry().exe = exePath;
    Entry().verbSwitch = switchText;
    Entry().verbText = verbText;
    return WriteDesktopEntry();
}

long RegisterFileType(const std::string& exePath, const std::string& extensionIn, const std::string& documentTypeIn) {
    std::string ext = WithoutBlanks(extensionIn);
    // This form without blanks only names the package file; the XML comment shows documentTypeIn
    // as it came.
    const std::string docType = WithoutBlanks(documentTypeIn);
    ext.erase(std::remove(ext.begin(), ext.end(), '.'), ext.end());
    // Tested after the stripping, so an extension of "." or of blanks alone also returns 82.
    if (ext.empty() || docType.empty())
        return kErrorBadLength;
    const std::string mime = MimeTypeOf(ext);
    // One package file per type, named after the document type and the extension.
    const std::string mimeDir = DataHome() + "/mime";
    std::string lowerExt = ext;
    for (char& c : lowerExt)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                            "  <mime-type type=\"" + mime + "\">\n"
                            "    <comment>" + XmlEscape(documentTypeIn) + " (." + lowerExt + ")</comment>\n"
                            "    <glob pattern=\"*." + lowerExt + "\" case-sensitive=\"false\"/>\n"
                            "  </mime-type>\n</mime-info>\n";
    // "GPR Profile" with ".GPR" gives "GPRProfile-gpr.xml".
    const std::string pkg = mimeDir + "/packages/" + docType + "-" + lowerExt + ".xml";
    // An unchanged package needs neither a write nor the database update, which starts a process
    // and waits for it.
    if (ReadAll(pkg) != xml) {
        if (long e = WriteAll(pkg, xml))
            return e;
        UpdateMimeDatabase(mimeDir);
    }
    Entry().exe = exePath;
    auto& types = Entry().mimeTypes;
    // Registering a type again must not list it twice in the entry.
    if (std::find(types.begin(), types.end(), mime) == types.end())
        types.push_back(mime);
    // The entry comes before the default, so mimeapps.list is not pointed to an entry that could
    // not be written.
    if (long e = WriteDesktopEntry())
        return e;
    return SetListValue(ConfigHome() + "/mimeapps.list", "Default Applications", mime, kDesktopFileName);
}

} // namespace dlv
