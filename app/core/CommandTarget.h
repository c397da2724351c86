#pragma once
// Command routing without a window system: a command is a numeric id that
// travels down a chain of targets (active view, its document, the main frame,
// the application) until one carries it out. Each target keeps its own table
// beside its class, the way a message map sits beside an MFC class.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dlv {

// The state a command's update rule gives its menu item or button.
struct CCmdUI {
    unsigned id = 0;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool hasText = false;
    std::string text;

    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) {
        checkable = true;
        checked = on;
    }
    void SetText(std::string t) {
        hasText = true;
        text = std::move(t);
    }
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // Carries out id; false when this target does not carry it.
    virtual bool OnCmdMsg(unsigned id) { return false; }
    // Fills ui for id; false when this target has no rule for it (an id it
    // carries without a rule is enabled).
    virtual bool OnUpdateCmdUI(CCmdUI& ui) { return false; }
    // Whether this target carries id.
    virtual bool HasCommand(unsigned id) const { return false; }
};

// The command table of class T: handlers and update rules by id or id range,
// members of T or free functions taking it (a free command needs no member).
//   static const CommandTable<CMyView> table = {
//       {32798, &CMyView::OnGain, &CMyView::OnUpdateGain},
//       {CommandTable<CMyView>::Range{33000, 33009}, &CMyView::OnPreset},
//       {32807, &Envelope, &AnyProfile}, // void Envelope(CMyView&), void AnyProfile(CMyView&, CCmdUI&)
//   };
template <class T>
class CommandTable {
public:
    using Handler = void (T::*)();
    using RangeHandler = void (T::*)(unsigned id);
    using UpdateRule = void (T::*)(CCmdUI& ui);
    using FreeHandler = void (*)(T& target);
    using FreeRangeHandler = void (*)(T& target, unsigned id);
    using FreeUpdateRule = void (*)(T& target, CCmdUI& ui);
    struct Range {
        unsigned first, last;
    };
    struct Row {
        Row(unsigned id, Handler h, UpdateRule u = nullptr) : first(id), last(id), handler(h), update(u) {}
        Row(Range r, RangeHandler h, UpdateRule u = nullptr)
            : first(r.first), last(r.last), rangeHandler(h), update(u) {}
        Row(unsigned id, FreeHandler h, FreeUpdateRule u = nullptr) : first(id), last(id), freeHandler(h), freeUpdate(u) {}
        Row(Range r, FreeRangeHandler h, FreeUpdateRule u = nullptr)
            : first(r.first), last(r.last), freeRangeHandler(h), freeUpdate(u) {}
        unsigned first, last;
        Handler handler = nullptr;
        RangeHandler rangeHandler = nullptr;
        UpdateRule update = nullptr;
        FreeHandler freeHandler = nullptr;
        FreeRangeHandler freeRangeHandler = nullptr;
        FreeUpdateRule freeUpdate = nullptr;
        bool HasHandler() const { return handler || rangeHandler || freeHandler || freeRangeHandler; }
        bool HasUpdate() const { return update || freeUpdate; }
    };

    CommandTable(std::initializer_list<Row> rows) : m_rows(rows) {}
    explicit CommandTable(std::vector<Row> rows) : m_rows(std::move(rows)) {}

    const Row* Find(unsigned id) const {
        for (const Row& r : m_rows)
            if (id >= r.first && id <= r.last)
                return &r;
        return nullptr;
    }
    bool Has(unsigned id) const { return Find(id) != nullptr; }
    bool Run(T& target, unsigned id) const {
        const Row* r = Find(id);
        if (!r)
            return false;
        if (r->handler)
            (target.*(r->handler))();
        else if (r->rangeHandler)
            (target.*(r->rangeHandler))(id);
        else if (r->freeHandler)
            r->freeHandler(target);
        else if (r->freeRangeHandler)
            r->freeRangeHandler(target, id);
        return true;
    }
    bool Update(T& target, CCmdUI& ui) const {
        const Row* r = Find(ui.id);
        if (!r || !r->HasUpdate())
            return false;
        if (r->update)
            (target.*(r->update))(ui);
        else
            r->freeUpdate(target, ui);
        return true;
    }

private:
    std::vector<Row> m_rows;
};

// A target whose commands are the table T::Commands() (a static function
// defined beside the class):
//   class CMyDoc : public CDocument, public CmdTargetOf<CMyDoc> {
//   public: static const CommandTable<CMyDoc>& Commands(); ...
template <class T>
class CmdTargetOf : public CCmdTarget {
public:
    bool OnCmdMsg(unsigned id) override { return T::Commands().Run(static_cast<T&>(*this), id); }
    bool OnUpdateCmdUI(CCmdUI& ui) override { return T::Commands().Update(static_cast<T&>(*this), ui); }
    bool HasCommand(unsigned id) const override { return T::Commands().Has(id); }
};

} // namespace dlv
