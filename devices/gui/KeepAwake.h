#pragma once
// Keeps the computer and the display from sleeping while held: the session's
// screen saver is inhibited and, where logind runs, idle sleep is blocked.
// Without a session (or system) bus that part is simply not held.
#include <QString>

#include <functional>
#include <memory>

namespace dlv {

class IKeepAwake {
public:
    virtual ~IKeepAwake() = default;
    // True when anything holds the machine awake now.
    virtual bool Hold(const QString &reason) = 0;
    virtual void Release() = 0;
};

std::unique_ptr<IKeepAwake> MakeKeepAwake();

// Tests put their own in; an empty factory brings back the D-Bus one.
using KeepAwakeFactory = std::function<std::unique_ptr<IKeepAwake>()>;
void SetKeepAwakeFactory(KeepAwakeFactory factory);

} // namespace dlv
