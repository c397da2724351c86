#pragma once
// Drives the modal dialog that the next command opens, as a user would:
// f sets its controls, then it is accepted (or rejected). Dialogs, message
// boxes and popup menus are waited for by their own show, however late the
// command opens them on a loaded machine; the handler runs once the window's
// own event loop (the dialog's exec, the menu's popup) has begun. What never
// comes fails the test at the hang deadline or at the test's end.
#include "TestEnv.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dlv::test {

// How long a test waits for what only a hang would keep from coming.
inline constexpr int kShowWaitMs = 60000;

namespace detail {

// Waiters in the order they were set: the first takes the next window it
// accepts, the next one waits for a window after that.
class ShownWatch final : public QObject {
public:
    struct Waiter {
        std::function<bool(QWidget*)> accepts;
        std::function<void(QWidget*)> handle;
        std::string what;
        std::unique_ptr<QTimer> deadline;
        uint64_t id = 0;
    };

    static ShownWatch& Get() {
        static QPointer<ShownWatch> watch;
        if (!watch) {
            watch = new ShownWatch;
            watch->setParent(qApp);
            qApp->installEventFilter(watch);
        }
        return *watch;
    }

    uint64_t Add(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> handle, std::string what) {
        auto w = std::make_shared<Waiter>();
        w->id = ++m_nextId;
        w->accepts = std::move(accepts);
        w->handle = std::move(handle);
        w->what = std::move(what);
        w->deadline = std::make_unique<QTimer>();
        w->deadline->setSingleShot(true);
        Waiter* raw = w.get();
        QObject::connect(w->deadline.get(), &QTimer::timeout, this, [this, raw] { Expire(raw); });
        w->deadline->start(kShowWaitMs);
        m_waiters.push_back(std::move(w));
        if (m_waiters.size() == 1)
            AtTestEnd([watch = QPointer<ShownWatch>(this)] {
                if (watch)
                    watch->Drop();
            });
        // A window already on screen (opened before the waiter was set).
        QTimer::singleShot(0, this, [this] { OfferCurrent(); });
        return m_nextId;
    }
    // False when the waiter had already taken its window (or expired).
    bool Cancel(uint64_t id) {
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it)
            if ((*it)->id == id) {
                m_waiters.erase(it);
                return true;
            }
        return false;
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::Show && obj->isWidgetType()) {
            auto* w = static_cast<QWidget*>(obj);
            if (w->isWindow())
                Offer(w);
        }
        return false;
    }

private:
    void OfferCurrent() {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        // Not the one the last waiter took while it is still closing.
        if (w && w->isVisible() && w != m_last)
            Offer(w);
    }
    void Offer(QWidget* w) {
        if (m_waiters.empty())
            return;
        std::shared_ptr<Waiter> first = m_waiters.front();
        if (!first->accepts(w))
            return;
        m_waiters.pop_front();
        first->deadline->stop();
        m_last = w;
        QPointer<QWidget> p(w);
        // Runs inside the window's own loop: exec() shows, then loops.
        QTimer::singleShot(0, this, [first, p] {
            if (p)
                first->handle(p);
            else
                ADD_FAILURE() << first->what << " went before it could be answered";
        });
        if (!m_waiters.empty())
            QTimer::singleShot(0, this, [this] { OfferCurrent(); });
    }
    void Expire(Waiter* raw) {
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it)
            if (it->get() == raw) {
                const std::string what = raw->what;
                m_waiters.erase(it);
                ADD_FAILURE() << "no " << what << " within " << kShowWaitMs / 1000 << " s";
                // Whatever stands in its place would block the test for good.
                if (QWidget* w = QApplication::activePopupWidget())
                    w->close();
                else if (QWidget* m = QApplication::activeModalWidget())
                    m->close();
                return;
            }
    }
    // At the test's end: a waiter left means its window never came.
    void Drop() {
        for (const auto& w : m_waiters)
            ADD_FAILURE() << "no " << w->what << " during the test";
        m_waiters.clear();
        m_last = nullptr;
    }

    std::deque<std::shared_ptr<Waiter>> m_waiters;
    QPointer<QWidget> m_last;
    uint64_t m_nextId = 0;
};

} // namespace detail

// Calls f with the next window shown that accepts takes (a window already
// on screen counts), once its event loop runs. The id returned cancels the
// wait: a helper whose f refers to its own locals cancels it before it returns.
inline uint64_t OnNextShown(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> f,
                            std::string what = "window of the expected kind") {
    return detail::ShownWatch::Get().Add(std::move(accepts), std::move(f), std::move(what));
}

// Drops a wait that has not taken its window yet; false when it had.
inline bool CancelWait(uint64_t id) { return detail::ShownWatch::Get().Cancel(id); }

// Drops the wait when the scope ends (a helper's f refers to the helper's locals).
class WaitScope {
public:
    explicit WaitScope(uint64_t id) : m_id(id) {}
    ~WaitScope() { CancelWait(m_id); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    uint64_t m_id;
};

// The next modal window of any kind (dialog, message box, file dialog).
inline uint64_t OnNextModal(std::function<void(QWidget*)> f) {
    return OnNextShown([](QWidget* w) { return w->isModal(); }, std::move(f), "modal window");
}

// The next modal window of kind D.
template <class D>
uint64_t OnNextModalOf(std::function<void(D*)> f) {
    return OnNextShown([](QWidget* w) { return w->isModal() && qobject_cast<D*>(w); },
                [f](QWidget* w) { f(qobject_cast<D*>(w)); }, "dialog of the expected kind");
}

// The next popup menu (a context menu, a button's menu).
inline uint64_t OnNextPopup(std::function<void(QMenu*)> f) {
    return OnNextShown([](QWidget* w) { return w->windowType() == Qt::Popup && qobject_cast<QMenu*>(w); },
                [f](QWidget* w) { f(qobject_cast<QMenu*>(w)); }, "popup menu");
}

// The class names of the modal windows shown while f runs and the events it
// left are handled; each is closed at once, so that f returns.
inline std::vector<std::string> ModalsShownWhile(const std::function<void()>& f) {
    class Catch final : public QObject {
    public:
        std::vector<std::string> shown;
        bool eventFilter(QObject* obj, QEvent* e) override {
            if (e->type() == QEvent::Show && obj->isWidgetType()) {
                auto* w = static_cast<QWidget*>(obj);
                if (w->isWindow() && w->isModal()) {
                    shown.push_back(w->metaObject()->className());
                    QPointer<QWidget> p(w);
                    QTimer::singleShot(0, this, [p] {
                        if (p)
                            p->close();
                    });
                }
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    f();
    QApplication::processEvents();
    qApp->removeEventFilter(&watch);
    return watch.shown;
}

template <class D>
uint64_t OnNextDialog(std::function<void(D*)> f, bool accept = true) {
    return OnNextModalOf<D>([f, accept](D* d) {
        f(d);
        if (accept)
            d->accept();
        else
            d->reject();
    });
}

} // namespace dlv::test
