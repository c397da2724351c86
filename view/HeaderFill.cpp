/*
 * Moves header values between a profile and the dialog that edits them, for two profile formats.
 * Each FillHeaderDialog overload loads the dialog from the header and composes the info text; the
 * matching TakeHeaderDialog writes the edited values back into the same header and then has the
 * profile recompute what it derives from them. The sample count and the info text travel one way,
 * since neither TakeHeaderDialog reads them. Texts pass between QString and the fixed-size ANSI
 * fields of the header in both directions.
 */
#include "HeaderDlg.h"

#include "Codepage.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <cstring>

// The header dialog filled from a profile and its accepted values written back.
namespace dlv {

namespace {

QString Field(const char* s, size_t n) { return QString::fromStdString(FromAnsiField(s, n)); }
// The text is cut to maxChars in QString characters, before the conversion, while n is the size of
// the field in bytes.
void SetField(const QString& v, char* field, size_t n, size_t maxChars) {
    ToAnsiField(v.left(int(maxChars)).toStdString(), field, n);
}

} // namespace

void FillHeaderDialog(CHeaderDlg& dlg, CF4Profile& p, const std::string& path) {
    F4ProfileHeader& h = p.m_header;
    dlg.m_nSamples = h.nSamples;
    dlg.m_nAntennaBase = h.nAntennaBase;
    dlg.m_strOperator = Field(h.szOperator, 40);
    dlg.m_strObject = Field(h.szObject, 40);
    dlg.m_strDescription1 = Field(h.szComment1, 40);
    dlg.m_strDescription2 = Field(h.szComment2, 40);
    dlg.m_strDescription3 = Field(h.szComment3, 40);
    // The header keeps the time in two halves. They are joined into a local first because
    // FormatFileTime takes an address.
    const FileTime created = Join(h.ftCreated);
    dlg.m_strDate = QString::fromStdString(CF4Profile::FormatFileTime(&created));
    dlg.m_nStepX = h.nStepX;
    dlg.m_nTimeRange = h.nTimeRange;
    dlg.m_fEpsilon = h.fEpsilon;
    dlg.m_fThreshold = h.fThreshold;
    dlg.m_llStart = h.llStartCoordinate;
    dlg.m_bCompressed = (h.dwFlags & F4F_BZIP2) != 0;
    dlg.m_bDegrees = (h.dwFlags & F4F_GEOREF) != 0;
    // The flag decides how the three reference fields are read, so one of the dialog's two
    // coordinate sets is filled and the other is left as it was.
    if (dlg.m_bDegrees) {
        dlg.m_lonLatHeight[0] = h.dRefLongitude;
        dlg.m_lonLatHeight[1] = h.dRefLatitude;
        dlg.m_lonLatHeight[2] = h.dRefHeight;
    } else {
        // The same 24 bytes hold three millimetre integers.
        std::memcpy(&dlg.m_llX, &h.dRefLongitude, 8);
        std::memcpy(&dlg.m_llY, &h.dRefLatitude, 8);
        std::memcpy(&dlg.m_llZ, &h.dRefHeight, 8);
    }
    const unsigned modes[] = {71342, 71343, 71344};
    // The mode comes from the header and indexes a table of three, hence the range test: 1 loads
    // string 71343, while -1 or 3 gives an empty text.
    const std::string mode = h.nScanMode >= 0 && h.nScanMode <= 2 ? LoadString(modes[h.nScanMode]) : "";
    const FileTime modified = Join(h.ftModified);
    // A zero high half counts as "never modified" and leaves the text empty.
    const std::string modifiedText = h.ftModified.dwHighDateTime ? CF4Profile::FormatFileTime(&modified) : "";
    const std::string antenna = FromAnsiField(h.szAntenna, 40);
    const uint32_t v1 = 0, v2 = 0; // version words of the writing program, when kept
    std::string info;
    if (v1 || v2)
        info = StrFormat(LoadString(40108).c_str(), path.c_str(), h.nTraces, h.nSamples,
                         h.nSeriesNumber, h.nProfileNumber, int(v1 >> 16), int(v1 & 0xffff), int(v2 >> 16),
                         int(v2 & 0xffff), antenna.c_str(), int(h.wChannelParam[0]), mode.c_str(), h.nStacking,
                         h.nShift, modifiedText.c_str());
    else
        info = StrFormat(LoadString(51727).c_str(), path.c_str(), h.nTraces, h.nSamples,
                         h.nSeriesNumber, h.nProfileNumber, antenna.c_str(), int(h.wChannelParam[0]),
                         mode.c_str(), h.nStacking, h.nShift, modifiedText.c_str());
    dlg.m_strInfo = QString::fromStdString(info);
}

// Field lengths come from sizeof here, and both counts come from the profile's getters instead of
// the header.
void FillHeaderDialog(CHeaderDlg& dlg, CGPRProf& p, const std::string& path) {
    GprProfHeader& h = p.m_header;
    dlg.m_nSamples = p.GetSampleCount();
    dlg.m_nAntennaBase = h.La;
    dlg.m_nEpsilon10 = h.Er10;
    dlg.m_nStepX = h.Ddx;
    dlg.m_nStepY = h.Ddy;
    dlg.m_nTimeRange = h.TimeRange;
    dlg.m_strDate = Field(h.Date, sizeof h.Date);
    dlg.m_strOperator = Field(h.Operator, sizeof h.Operator);
    dlg.m_strObject = Field(h.Object, sizeof h.Object);
    dlg.m_strDescription1 = Field(h.Desc1, sizeof h.Desc1);
    dlg.m_strDescription2 = Field(h.Desc2, sizeof h.Desc2);
    dlg.m_strDescription3 = Field(h.Desc3, sizeof h.Desc3);
    dlg.m_strInfo = QString::fromStdString(StrFormat(LoadString(51639).c_str(), path.c_str(),
                                                     p.GetTraceCount(), p.GetSampleCount()));
}

// The recalculations at the end take no arguments and see the new values through the profile, so
// the header has to be written before they are called.
void TakeHeaderDialog(const CHeaderDlg& dlg, CF4Profile& p) {
    F4ProfileHeader& h = p.m_header;
    h.nAntennaBase = dlg.m_nAntennaBase;
    SetField(dlg.m_strOperator, h.szOperator, 40, 39);
    SetField(dlg.m_strObject, h.szObject, 40, 39);
    SetField(dlg.m_strDescription1, h.szComment1, 40, 39);
    SetField(dlg.m_strDescription2, h.szComment2, 40, 39);
    SetField(dlg.m_strDescription3, h.szComment3, 40, 39);
    FileTime created = 0;
    // A date that doesn't parse leaves the stored creation time untouched.
    if (CF4Profile::ParseDateTime(&created, dlg.m_strDate.toStdString()))
        h.ftCreated = Split(created);
    h.nTimeRange = dlg.m_nTimeRange;
    h.nStepX = dlg.m_nStepX;
    h.fEpsilon = dlg.m_fEpsilon;
    h.llStartCoordinate = dlg.m_llStart;
    // An unchanged threshold keeps these flag bits and the first arrival as they are; a new one
    // clears the bits and calculates the arrival again.
    if (dlg.m_fThreshold != h.fThreshold) {
        h.fThreshold = dlg.m_fThreshold;
        h.dwFlags &= ~(0x204u | 0x8u);
        p.CalcFirstArrival();
    }
    p.CalcDepthScale();
    // Replaces one bit and keeps the rest of the flag word.
    h.dwFlags = dlg.m_bCompressed ? (h.dwFlags | F4F_BZIP2) : (h.dwFlags & ~uint32_t(F4F_BZIP2));
    // The flag and the three fields must change together, because FillHeaderDialog trusts the flag
    // to tell doubles from integers. The integers are copied as raw bytes, since an assignment
    // would convert their value.
    if (dlg.m_bDegrees) {
        h.dwFlags |= F4F_GEOREF;
        h.dRefLongitude = dlg.m_lonLatHeight[0];
        h.dRefLatitude = dlg.m_lonLatHeight[1];
        h.dRefHeight = dlg.m_lonLatHeight[2];
    } else {
        h.dwFlags &= ~uint32_t(F4F_GEOREF);
        std::memcpy(&h.dRefLongitude, &dlg.m_llX, 8);
        std::memcpy(&h.dRefLatitude, &dlg.m_llY, 8);
        std::memcpy(&h.dRefHeight, &dlg.m_llZ, 8);
    }
}

// The numbers are stored in 16 bits, so the dialog's values must lie within -32768..32767 to
// arrive unchanged. The depth table is built last, from the updated header.
void TakeHeaderDialog(const CHeaderDlg& dlg, CGPRProf& p) {
    GprProfHeader& h = p.m_header;
    SetField(dlg.m_strObject, h.Object, sizeof h.Object, 30);
    SetField(dlg.m_strDescription1, h.Desc1, sizeof h.Desc1, 30);
    SetField(dlg.m_strDescription2, h.Desc2, sizeof h.Desc2, 30);
    SetField(dlg.m_strDate, h.Date, sizeof h.Date, 8);
    SetField(dlg.m_strDescription3, h.Desc3, sizeof h.Desc3, 30);
    SetField(dlg.m_strOperator, h.Operator, sizeof h.Operator, 20);
    h.La = int16_t(dlg.m_nAntennaBase);
    h.Er10 = int16_t(dlg.m_nEpsilon10);
    h.Ddx = int16_t(dlg.m_nStepX);
    h.Ddy = int16_t(dlg.m_nStepY);
    h.TimeRange = int16_t(dlg.m_nTimeRange);
    p.BuildDepthTable();
}

} // namespace dlv
