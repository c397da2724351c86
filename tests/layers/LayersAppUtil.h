#pragma once
// The running application for the layers window tests: options, the active
// layers window, a command through its QAction, the device point of a trace
// at a depth.
#include "Delvora32App.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "MainFrame.h"
#include "SizeFrame.h"

#include <QAction>

#include <gtest/gtest.h>

namespace dlv::test {

inline CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

struct LayersWin {
    CDelvora32DocL* doc = nullptr;
    CDelvora32ViewL* view = nullptr;
};

inline LayersWin ActiveLayers(CDelvora32App& app) {
    LayersWin w;
    DocEntry* e = app.ActiveEntry();
    if (!e || e->templateId != 131)
        return w;
    w.doc = dynamic_cast<CDelvora32DocL*>(e->Document());
    w.view = qobject_cast<CDelvora32ViewL*>(e->frame->widget());
    return w;
}

inline void Trigger(CMainFrame* f, unsigned id) {
    f->UpdateCommands();
    QAction* a = f->Command(id);
    ASSERT_NE(a, nullptr) << id;
    ASSERT_TRUE(a->isEnabled()) << id;
    a->trigger();
}

// The device point of the middle of a trace's column at a depth.
inline QPoint PointAt(const CDelvora32ViewL* v, int trace, double depth) {
    const ViewMapping m = v->ScreenMapping();
    const double W = v->m_rcImage.right - v->m_rcImage.left;
    const double x = v->m_rcImage.left + (trace - v->m_nVisibleFirst + 0.5) * W / v->m_nVisibleCount;
    return m.ToDevice(x, v->DepthY(depth)).toPoint();
}

} // namespace dlv::test
