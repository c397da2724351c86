// The display, zoom and tool commands of the profile view and the update
// rules of commands other parts of the program carry out.
#include "Delvora32View.h"

namespace dlv {

// Ties command numbers to the view's methods, so that commands are added by a table row and not by
// a branch. A row holds the number, the method that carries the command out and, where there is
// one, the method that sets its enabled or checked state. The table is built on the first call and
// shared by all views, which works because it holds member pointers and no view's data. The last
// three rows have no update method.
const CDelvora32View::Table& CDelvora32View::DisplayCommands() {
    using namespace viewcmd;
    static const Table table = {
        {kTruePositions, &CDelvora32View::OnTracePositions, &CDelvora32View::OnUpdateTracePositions},
        {kGridLines, &CDelvora32View::OnGrid, &CDelvora32View::OnUpdateGrid},
        {kLabelSheet, &CDelvora32View::OnLabelTable, &CDelvora32View::OnUpdateLabelSheet},
        {kZoomInArea, &CDelvora32View::OnZoomInAreaTool, &CDelvora32View::OnUpdateZoomInArea},
        {kZoomOutArea, &CDelvora32View::OnZoomOutAreaTool, &CDelvora32View::OnUpdateZoomOutArea},
        {kTrueTraceZ, &CDelvora32View::OnTraceZ, &CDelvora32View::OnUpdateTraceZ},
        {kCircleView, &CDelvora32View::OnCircleView, &CDelvora32View::OnUpdateCircleView},
        {kGraphMode, &CDelvora32View::OnGraphMode, &CDelvora32View::OnUpdateGraphMode},
        {kShowMarks, &CDelvora32View::OnShowMarks, &CDelvora32View::OnUpdateShowMarks},
        {kShowProfile, &CDelvora32View::OnShowProfile, &CDelvora32View::OnUpdateShowProfile},
        {kExtraDepthScales, &CDelvora32View::OnExtraDepthScales, &CDelvora32View::OnUpdateExtraDepthScales},
        {kBackgroundRemoval, &CDelvora32View::OnBackgroundRemoval, &CDelvora32View::OnUpdateBackgroundRemoval},
        {kSpectrumRect, &CDelvora32View::OnSpectrumRectTool, &CDelvora32View::OnUpdateSpectrumRect},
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

// These rows have a null handler: they supply only the update rule, so code that runs a command
// from this table must test the handler first. All of them share the one rule below. A command
// that gains a handler in this class needs a row with that handler instead.
const CDelvora32View::Table& CDelvora32View::PendingRules() {
    using namespace viewcmd;
    using R = Table::Row;
    const auto other = &CDelvora32View::OnUpdateOtherCommand;
    static const Table table = {
        R(231, nullptr, other), R(286, nullptr, other),
        R(33034, nullptr, other), R(33148, nullptr, other),
    };
    return table;
}

} // namespace dlv
