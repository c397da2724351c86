#pragma once
// The profile view's distance measurement window as the view sees it: the
// window itself lives with the metrology windows, which register its maker
// here, so the view does not depend on them.
#include <functional>

class QWidget;

namespace dlv {

class CDelvora32View;

class IMetrologySight {
public:
    virtual ~IMetrologySight() = default;
    // Measures at a trace and sample of the view's profile; false when out of range.
    virtual bool MeasureAtTrace(int trace, int sample) = 0;
};

// Makes and shows the window (a QWidget that is also an IMetrologySight)
// for view; horn: the horn units' variant; withPath: opened by a menu
// command (the document's path is handed over); trace: the trace to start
// on (above 0 the profile is aligned and its tail mean taken off, one undo
// step). Null when it cannot be made.
using MetrologySightMaker = std::function<QWidget*(CDelvora32View& view, bool horn, bool withPath, int trace)>;
void SetMetrologySightMaker(MetrologySightMaker maker);

} // namespace dlv
