/*
 * Builds a BIFF8 workbook stream in memory and wraps it in an OLE2 compound file. The setters
 * check the position, then append a finished record to the sheet's byte buffer, so the order of
 * calls is the order in the file. StreamBytes writes the workbook globals first, then for each
 * sheet its header records, the buffered cells and an end record, and patches the sheet's start
 * position into the globals. Save passes that stream through libgsf and writes the result to disk.
 */
#include "XlsWriter.h"

#include "Codepage.h"
#include "FileUtil.h"

#include <gsf/gsf-infile.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace dlv {
namespace {

enum : uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kCodepage = 0x0042,
    kWindow1 = 0x003D,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kDimensions = 0x0200,
    kWindow2 = 0x023E,
    kNumber = 0x0203,
    kRk = 0x027E,
    kLabel = 0x0204,
};
// Formats are numbered from 0, so the styles take 0..14. Globals must write exactly 15 of them
// before the cell format for this index to hold.
constexpr uint16_t kCellXf = 15; // the first cell format after the 15 style formats

// Appends little-endian values to a byte vector owned by the caller. The vector may move as it
// grows, so positions are kept as offsets and not as pointers.
struct Out {
    std::vector<uint8_t>& b;
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    // The bytes are copied in host order, which matches the format on a little-endian machine.
    void f64(double v) {
        uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        b.insert(b.end(), raw, raw + 8);
    }
    void bytes(const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    // Record header; the length is patched by End.
    size_t Begin(uint16_t type) {
        u16(type);
        u16(0);
        return b.size();
    }
    // start is the offset of the payload, and the 16-bit length sits in the two bytes before it.
    // An integer cell has 2 + 2 + 2 + 4 = 10 payload bytes, stored as 0A 00.
    void End(size_t start) {
        const size_t len = b.size() - start;
        b[start - 2] = uint8_t(len & 0xFF);
        b[start - 1] = uint8_t(len >> 8);
    }
};

// Unicode string body: 8-bit when every character fits, else UTF-16LE.
void PutChars(Out& o, const std::u16string& s) {
    // One character above 0xFF switches the whole string to 16 bits. The caller writes the
    // character count beforehand, because its width varies: one byte for font and sheet names, two
    // for cell text.
    bool compressed = true;
    for (char16_t c : s)
        if (c > 0xFF)
            compressed = false;
    o.u8(compressed ? 0 : 1);
    for (char16_t c : s) {
        if (compressed)
            o.u8(c);
        else
            o.u16(c);
    }
}

// The kind is 0x0005 for the workbook globals and 0x0010 for a worksheet.
void Bof(Out& o, uint16_t kind) {
    const size_t r = o.Begin(kBof);
    o.u16(0x0600); // BIFF8
    o.u16(kind);
    o.u16(0x0DBB);
    o.u16(0x07CC);
    o.u32(0);
    o.u32(0x06);
    o.End(r);
}

void Globals(Out& o, const std::vector<std::u16string>& names, std::vector<size_t>& sheetOffsetAt) {
    Bof(o, 0x0005);
    size_t r = o.Begin(kCodepage);
    o.u16(1200); // UTF-16
    o.End(r);
    r = o.Begin(kWindow1);
    o.u16(0);
    o.u16(0);
    o.u16(0x3000);
    o.u16(0x1E00);
    o.u16(0x0038);
    o.u16(0);
    o.u16(0);
    o.u16(1);
    o.u16(0x0258);
    o.End(r);
    // Four fonts (index 4 does not exist in BIFF), all Arial 10.
    const std::u16string arial = u"Arial";
    for (int i = 0; i < 4; ++i) {
        r = o.Begin(kFont);
        // The height is in twentieths of a point, so 200 means 10 points.
        o.u16(200);
        o.u16(0);
        o.u16(0x7FFF);
        o.u16(400);
        o.u16(0);
        o.u8(0);
        o.u8(0);
        o.u8(0);
        o.u8(0);
        o.u8(uint8_t(arial.size()));
        PutChars(o, arial);
        o.End(r);
    }
    // 15 style formats, then one cell format.
    for (int i = 0; i < 16; ++i) {
        const bool style = i < 15;
        r = o.Begin(kXf);
        o.u16(0);                           // font
        o.u16(0);                           // number format: General
        o.u16(style ? 0xFFF5 : 0x0001);     // style / cell, parent 0, locked
        o.u16(0x0020);                      // bottom alignment
        o.u16(0);
        o.u32(0);
        o.u32(0);
        o.u16(0x20C0);                      // pattern colours
        o.End(r);
    }
    r = o.Begin(kStyle);
    o.u16(0x8000); // built-in style of format 0: Normal
    o.u8(0);
    o.u8(0xFF);
    o.End(r);
    for (const std::u16string& name : names) {
        r = o.Begin(kBoundSheet);
        // The offset is noted before the placeholder is written, so it points at the four bytes
        // that StreamBytes overwrites.
        sheetOffsetAt.push_back(o.b.size());
        o.u32(0); // patched with the sheet's BOF position
        o.u8(0);  // visible
        o.u8(0);  // worksheet
        // The count has one byte; AddSheet's cut to 31 characters keeps it in range.
        o.u8(uint8_t(name.size()));
        PutChars(o, name);
        o.End(r);
    }
    r = o.Begin(kEof);
    o.End(r);
}

std::once_flag g_gsfInit;

} // namespace

int CXlsWorkbook::AddSheet(const std::string& utf8Name) {
    Sheet s;
    // The limit counts UTF-16 units, so the name is converted before it is cut and then stored as
    // UTF-8 again.
    std::u16string n = Utf8ToUtf16(utf8Name);
    if (n.size() > 31)
        n.resize(31);
    s.name = Utf16ToUtf8(n);
    m_sheets.push_back(std::move(s));
    return int(m_sheets.size()) - 1;
}

// Checks the position and widens the used area, which StreamBytes writes as the sheet's
// dimensions. A cell at row 4, column 2 makes rows at least 5 and cols at least 3.
bool CXlsWorkbook::Cell(int sheet, int row, int col) {
    if (sheet < 0 || sheet >= int(m_sheets.size()) || row < 0 || row >= kMaxRows || col < 0 || col >= kMaxColumns)
        return false;
    Sheet& s = m_sheets[size_t(sheet)];
    s.rows = std::max(s.rows, row + 1);
    s.cols = std::max(s.cols, col + 1);
    return true;
}

bool CXlsWorkbook::SetInteger(int sheet, int row, int col, int64_t v) {
    // The compact integer record holds 30 signed bits, -536870912 to 536870911. Other values are
    // stored as a double, which is exact up to 2^53 in magnitude.
    if (v < -(int64_t(1) << 29) || v >= (int64_t(1) << 29))
        return SetNumber(sheet, row, col, double(v));
    if (!Cell(sheet, row, col))
        return false;
    Out o{m_sheets[size_t(sheet)].cells};
    const size_t r = o.Begin(kRk);
    o.u16(unsigned(row));
    o.u16(unsigned(col));
    o.u16(kCellXf);
    // The low two bits are flags and 2 marks an integer: 5 is stored as 22 and -1 as 0xFFFFFFFE.
    // Shifting the unsigned value keeps negative numbers well defined.
    o.u32((uint32_t(int32_t(v)) << 2) | 0x2); // a 30-bit integer
    o.End(r);
    return true;
}

bool CXlsWorkbook::SetNumber(int sheet, int row, int col, double v) {
    if (!Cell(sheet, row, col))
        return false;
    Out o{m_sheets[size_t(sheet)].cells};
    const size_t r = o.Begin(kNumber);
    o.u16(unsigned(row));
    o.u16(unsigned(col));
    o.u16(kCellXf);
    o.f64(v);
    o.End(r);
    return true;
}

bool CXlsWorkbook::SetText(int sheet, int row, int col, const std::string& utf8) {
    if (!Cell(sheet, row, col))
        return false;
    std::u16string s = Utf8ToUtf16(utf8);
    // At two bytes a character, 4000 characters plus 9 bytes of fields make 8009, which stays
    // under the limit.
    if (s.size() > 4000) // a record holds at most 8224 bytes
        s.resize(4000);
    Out o{m_sheets[size_t(sheet)].cells};
    const size_t r = o.Begin(kLabel);
    o.u16(unsigned(row));
    o.u16(unsigned(col));
    o.u16(kCellXf);
    o.u16(unsigned(s.size()));
    PutChars(o, s);
    o.End(r);
    return true;
}

std::vector<uint8_t> CXlsWorkbook::StreamBytes() const {
    std::vector<uint8_t> bytes;
    Out o{bytes};
    std::vector<std::u16string> names;
    for (const Sheet& s : m_sheets)
        names.push_back(Utf8ToUtf16(s.name));
    std::vector<size_t> offsetAt;
    Globals(o, names, offsetAt);
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const Sheet& s = m_sheets[i];
        // Taken before Bof appends anything, so it is the position of this sheet's first record.
        const uint32_t pos = uint32_t(bytes.size());
        std::memcpy(&bytes[offsetAt[i]], &pos, 4);
        Bof(o, 0x0010);
        size_t r = o.Begin(kDimensions);
        o.u32(0);
        // The dimensions name the first row and one past the last, so an empty sheet gives 0 and
        // 0.
        o.u32(uint32_t(s.rows));
        o.u16(0);
        o.u16(unsigned(s.cols));
        o.u16(0);
        o.End(r);
        r = o.Begin(kWindow2);
        o.u16(i == 0 ? 0x06B6 : 0x04B6); // the first sheet selected and shown
        o.u16(0);
        o.u16(0);
        o.u32(0x40);
        o.u16(0);
        o.u16(0);
        o.u32(0);
        o.End(r);
        // The buffer already holds complete records with their lengths, so it is copied as it is.
        o.bytes(s.cells.data(), s.cells.size());
        r = o.Begin(kEof);
        o.End(r);
    }
    return bytes;
}

bool CXlsWorkbook::Save(const std::string& path, std::string* error) const {
    // The library is initialised once per process, even when several threads save at the same
    // time.
    std::call_once(g_gsfInit, [] { gsf_init(); });
    const std::vector<uint8_t> stream = StreamBytes();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // The compound file is built in memory, then written as every file is.
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = child && gsf_output_write(child, stream.size(), stream.data());
    if (child) {
        // The close stands first in the expression so that it runs even after a failed write.
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    // The container is closed after its child; the sink then holds the finished compound file.
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    std::string bytes;
    if (ok) {
        // The data belongs to the sink, so it is copied before the sink is released.
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
        bytes.assign(reinterpret_cast<const char*>(data), size_t(gsf_output_size(sink)));
    }
    g_object_unref(sink);
    if (!ok)
        return fail("cannot write the file");
    // If errno is zero after a failed write, EIO stands in so that the message still names an
    // error.
    if (!WriteFileAtomically(path, bytes))
        return fail(ErrnoText(errno ? errno : EIO));
    return true;
}

} // namespace dlv
