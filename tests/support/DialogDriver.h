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

#include <deque>
#include <functional>
#include <memory>
#include <string>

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

    void Add(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> handle, std::string what) {
        auto w = std::make_shared<Waiter>();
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
            AtTestEnd([this] { Drop(); });
        // A window already on screen (opened before the waiter was set).
        QTimer::singleShot(0, this, [this] { OfferCurrent(); });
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
};

} // namespace detail

// Calls f with the next window shown that accepts takes (a window already
// on screen counts), once its event loop runs.
inline void OnNextShown(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> f,
                        std::string what = "window of the expected kind") {
    detail::ShownWatch::Get().Add(std::move(accepts), std::move(f), std::move(what));
}

// The next modal window of any kind (dialog, message box, file dialog).
inline void OnNextModal(std::function<void(QWidget*)> f) {
    OnNextShown([](QWidget* w) { return w->isModal(); }, std::move(f), "modal window");
}

// The next modal window of kind D.
template <class D>
void OnNextModalOf(std::function<void(D*)> f) {
    OnNextShown([](QWidget* w) { return w->isModal() && qobject_cast<D*>(w); },
                [f](QWidget* w) { f(qobject_cast<D*>(w)); }, "dialog of the expected kind");
}

// The next popup menu (a context menu, a button's menu).
inline void OnNextPopup(std::function<void(QMenu*)> f) {
    OnNextShown([](QWidget* w) { return w->windowType() == Qt::Popup && qobject_cast<QMenu*>(w); },
                [f](QWidget* w) { f(qobject_cast<QMenu*>(w)); }, "popup menu");
}

template <class D>
void OnNextDialog(std::function<void(D*)> f, bool accept = true) {
    OnNextModalOf<D>([f, accept](D* d) {
        f(d);
        if (accept)
            d->accept();
        else
            d->reject();
    });
}

} // namespace dlv::test
