// The display, zoom and tool commands of the profile view and the update
// rules of commands other parts of the program carry out.
#include "Delvora32View.h"

namespace dlv {

const CDelvora32View::Table& CDelvora32View::DisplayCommands() {
    using namespace viewcmd;
    static const Table table = {
        {kTruePositions, &CDelvora32View::OnTracePositions, &CDelvora32View::OnUpdateTracePositions},
        {kGridLines, &CDelvora32View::OnGrid, &CDelvora32View::OnUpdateGrid},
        {kLabelSheet, &CDelvora32View::OnLabelSheet, &CDelvora32View::OnUpdateLabelSheet},
        {kZoomInArea, &CDelvora32View::OnZoomInAreaTool, &CDelvora32View::OnUpdateZoomInArea},
        {kZoomOutArea, &CDelvora32View::OnZoomOutAreaTool, &CDelvora32View::OnUpdateZoomOutArea},
        {kTrueTraceZ, &CDelvora32View::OnTraceZ, &CDelvora32View::OnUpdateTraceZ},
        {kCircleView, &CDelvora32View::OnCircleView, &CDelvora32View::OnUpdateCircleView},
        {kGraphMode, &CDelvora32View::OnGraphMode, &CDelvora32View::OnUpdateGraphMode},
        {kShowMarks, &CDelvora32View::OnShowMarks, &CDelvora32View::OnUpdateShowMarks},
        {kShowProfile, &CDelvora32View::OnShowProfile, &CDelvora32View::OnUpdateShowProfile},
        {kExtraDepthScales, &CDelvora32View::OnExtraDepthScales, &CDelvora32View::OnUpdateExtraDepthScales},
        {kBackgroundRemoval, &CDelvora32View::OnBackgroundRemoval, &CDelvora32View::OnUpdateBackgroundRemoval},
        {kSpectrumRect, &CDelvora32View::OnSpectrumRect, &CDelvora32View::OnUpdateSpectrumRect},
        {kHyperbola, &CDelvora32View::OnHyperbola, &CDelvora32View::OnUpdateHyperbola},
        {kSlope, &CDelvora32View::OnSlope, &CDelvora32View::OnUpdateSlope},
        {kHodograph, &CDelvora32View::OnHodograph, &CDelvora32View::OnUpdateHodograph},
        {kIntervalAverage, &CDelvora32View::OnIntervalAverage, &CDelvora32View::OnUpdateIntervalAverage},
        {kScreenColorDepth, &CDelvora32View::OnScreenColorDepth},
        {kZoomIn, &CDelvora32View::OnZoomIn},
        {kZoomOut, &CDelvora32View::OnZoomOut},
    };
    return table;
}

const CDelvora32View::Table& CDelvora32View::PendingRules() {
    using namespace viewcmd;
    using R = Table::Row;
    const auto other = &CDelvora32View::OnUpdateOtherCommand;
    static const Table table = {
        R(kSight, nullptr, &CDelvora32View::OnUpdateSight),
        R(kCircularProfile, nullptr, &CDelvora32View::OnUpdateCircularProfile),
        R(kUserApplet, nullptr, &CDelvora32View::OnUpdateUserApplet),
        R(kUserApplet2, nullptr, &CDelvora32View::OnUpdateUserApplet2),
        R(231, nullptr, other), R(233, nullptr, other), R(264, nullptr, other),
        R(265, nullptr, other), R(266, nullptr, other), R(270, nullptr, other),
        R(271, nullptr, other), R(273, nullptr, other), R(286, nullptr, other),
        R(32808, nullptr, other), R(32809, nullptr, other), R(32813, nullptr, other), R(32871, nullptr, other),
        R(32880, nullptr, other),
        R(32984, nullptr, other), R(33034, nullptr, other), R(33148, nullptr, other),
    };
    return table;
}

} // namespace dlv
