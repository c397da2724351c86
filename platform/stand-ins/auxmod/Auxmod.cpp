// Auxmod stand-in: a form that draws the newest trace it was given, with
// the count of traces and the sweep range. _AddTrace comes from the
// acquisition worker: it copies the trace under a lock and asks the form,
// on its own thread, to repaint.
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#define AUXMOD_API extern "C" __attribute__((visibility("default")))

namespace {

class Form;

// The trace and the form, shared by the worker and the form's thread.
std::mutex g_lock;
std::vector<float> g_trace;
long g_count = 0;
int g_range = 0;
Form *g_form = nullptr;

class Form : public QWidget {
public:
    explicit Form(QWidget *parent) : QWidget(parent, Qt::Window) {
        setWindowTitle("Auxmod");
        setAttribute(Qt::WA_DeleteOnClose);
    }
    ~Form() override {
        std::lock_guard<std::mutex> lk(g_lock);
        g_form = nullptr;
    }

protected:
    void paintEvent(QPaintEvent *) override {
        std::vector<float> t;
        long count;
        int range;
        {
            std::lock_guard<std::mutex> lk(g_lock);
            t = g_trace;
            count = g_count;
            range = g_range;
        }
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawText(10, 20, QString("%1 / %2 ns").arg(count).arg(range));
        if (t.size() < 2)
            return;
        float peak = 1;
        for (float v : t)
            peak = std::max(peak, std::fabs(v));
        QPainterPath path;
        const double mid = height() / 2.0;
        for (size_t i = 0; i < t.size(); ++i) {
            const QPointF at(double(i) * (width() - 1) / double(t.size() - 1), mid - t[i] / peak * (mid - 30));
            i == 0 ? path.moveTo(at) : path.lineTo(at);
        }
        p.setPen(Qt::blue);
        p.drawPath(path);
    }
};

} // namespace

AUXMOD_API void *_CreateForm(void *parent) {
    std::lock_guard<std::mutex> lk(g_lock);
    if (!g_form)
        g_form = new Form(static_cast<QWidget *>(parent));
    return g_form;
}

AUXMOD_API void _DestroyForm() {
    Form *form;
    {
        std::lock_guard<std::mutex> lk(g_lock);
        form = g_form;
    }
    delete form;
}

// 1 while the form wants traces, 0 once it is gone.
AUXMOD_API int _AddTrace(float *samples, int count, int sweepRange) {
    if (!samples || count <= 0)
        return 1;
    std::lock_guard<std::mutex> lk(g_lock);
    g_trace.assign(samples, samples + count);
    ++g_count;
    g_range = sweepRange;
    if (!g_form)
        return 0;
    // Posted under the lock: the form cannot go meanwhile, and a repaint
    // posted to a form that has gone is dropped with it.
    QMetaObject::invokeMethod(g_form, "update", Qt::QueuedConnection);
    return 1;
}
