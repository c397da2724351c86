#pragma once
// The profile view's small dialogs, one include for the units that use
// several: visible section, image size, page setup, tape measure, length
// correction and the trace-step table.
#include "BitmapSizeDlg.h"
#include "LengthCorrectionDlg.h"
#include "PageSetupDlg.h"
#include "PrintLayout.h"
#include "RuletkaDlg.h"
#include "SelectWinDlg.h"
#include "StepSizes.h"
