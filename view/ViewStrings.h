/*
 * Numbers the texts without a gap from 54100 to 54117. The enum is unscoped, so a name converts by
 * itself where an unsigned string id is expected.
 */
#pragma once
// String-table ids of the profile view's texts.
namespace dlv {
enum : unsigned {
    kStrDeleteMark = 54100,
    kStrDeleteMarkTitle = 54101,
    kStrEps = 54102,
    kStrSpeed = 54103,
    kStrSourceX = 54104,
    kStrSourceY = 54105,
    kStrSpeedReadout = 54106,
    kStrDepthLabel = 54107,
    kStrDepthLabelMm = 54108,
    kStrNs = 54109,
    kStrMHz = 54110,
    kStrLabelHeading = 54111,
    kStrPrintTitle = 54112,
    kStrPrintPage = 54113,
    kStrPrintSizes = 54114,
    kStrCursor = 54115,
    kStrScaleFont = 54116,
    kStrSmallFont = 54117,
};
}
