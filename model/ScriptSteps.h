#pragma once
// The steps a processing script may hold, in one table: the check of a loaded
// script, the script window's prompts, the profile view's replay and the
// recording's live replay all read it, and the profile view makes a step's
// menu command from its row. A new step is a row and its function.
#include <functional>
#include <span>

namespace dlv {

class CF4Profile;
class CGPRProf;

// What a replay works on: exactly one of the two profiles.
struct ScriptStepTarget {
    CF4Profile* native = nullptr;
    CGPRProf* old = nullptr;
    int traces = 0, samples = 0;
    // Traces may be processed at once (the samples are in memory).
    bool parallel = false;
    // Told the index of each trace done, from every thread of a parallel
    // loop; null: nothing told.
    std::function<void(int trace)> progress;
};

enum class ScriptStepResult {
    Done,
    Resized, // the trace or sample count changed
    Refused, // the parameters do not make the step ("Неверное число параметров")
};

// The one parameter a step's menu command records: a processing option of the document.
enum class StepOption { None, MedianWindow, TrendOrder };
// The range of the progress bar the command shows over the traces ("threads":
// the OpenMP maximum, an integer division).
enum class StepProgress { None, Traces, TracesPerThread, TracesPerThreadPlusOne };

// The profile view's menu command of a step that is the step itself on the
// shown profile, under the same id: a wait cursor, the undo snapshot, the
// step recorded while recording, its replay function, a fresh image.
struct StepCommand {
    unsigned undo = 0; // the undo line's string id; 0: the view has no such command
    StepOption option = StepOption::None;
    StepProgress progress = StepProgress::None;
    bool barFirst = false; // the bar shows before the snapshot is taken
};

// p holds n parameters, n at least the row's minParams.
using ScriptReplayFn = ScriptStepResult (*)(const ScriptStepTarget& target, const double* p, int n);

struct ScriptStep {
    int id;          // the command id, as the step's bytes hold it
    unsigned prompt; // the string id of the status-bar prompt the script window lists
    int minParams;   // the view refuses a step with fewer parameters
    // The step on a profile the view shows; null: the view's own state is
    // involved and the view does the step itself.
    ScriptReplayFn replay;
    // The recording's step on its one-trace profile, done on every trace;
    // null: not done live, or a settings step the engine does itself.
    ScriptReplayFn live;
    int liveParams; // the live step is done only with exactly this many parameters; -1 any
    StepCommand command = {};
};

std::span<const ScriptStep> ScriptSteps();
// Null for an id no script may hold.
const ScriptStep* FindScriptStep(int id);

} // namespace dlv
