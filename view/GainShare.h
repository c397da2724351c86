#pragma once
// What the owners of the gain windows share for a newer profile: filling
// the gain dialog from the profile, taking its Apply into the profile, and
// taking the gain-profile window's curve. The profile view and the
// acquisition window both go through here.
#include <vector>

namespace dlv {

class CF4Profile;
class CGPRProf;
class CKrazDlg;

// Gain factor, the two windows (at least 2 and 1), inversion, depth table
// and the magnitudes of the gain curve, for n samples.
void FillGainDialog(CKrazDlg &dlg, const CF4Profile &p, int n);
// The dialog's inversion, factor (0: automatic gain), windows and curve
// (negated when inverted) into the profile's header and gain curve.
void ApplyGainDialog(CF4Profile &p, const CKrazDlg &dlg);
// The same for the older profile: its gain word, windows and 512 factors.
void FillGainDialog(CKrazDlg &dlg, const CGPRProf &p, int n);
void ApplyGainDialog(CGPRProf &p, const CKrazDlg &dlg);
// The mean of the profile's traces, sample by sample.
std::vector<float> MeanTrace(CF4Profile &p);
// The gain-profile window's place into "Ampcurve"/"WinX", "WinY", "WinW", "WinH".
void StoreGainWindowPlace();

// The gain-profile window's factors for the profile's samples into its gain
// curve; all are scaled down when the largest passes 30000. The header's
// gain becomes the largest (at least 1), the automatic gain goes off.
// Returns that gain.
double TakeGainProfileCurve(CF4Profile &p);

} // namespace dlv
