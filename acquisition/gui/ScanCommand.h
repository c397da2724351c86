#pragma once
// The application's side of acquisition: the "scanning" command opens the
// acquisition window (after the port chooser when no port was ever chosen),
// and the port command shows the chooser on its own.
#include <functional>
#include <string>

class QWidget;

namespace dlv {

class CF4Profile;
class CGPRProf;

inline constexpr unsigned kScanCommand = 32867; // the scan command

// What the window hands over when it closes: its live profile of the kind
// it recorded (the other one null), settled to the recorded traces or to the
// screen's ring; never called when nothing was received.
using ScanHandOver = std::function<void(CF4Profile *profile, CGPRProf *old)>;

// Opens the acquisition window over parent. False when the port was not
// chosen or could not be opened.
// With dataOut ("/DataOut") recordings go to the data-buffering library.
bool OpenScanWindow(QWidget *parent, ScanHandOver handOver, bool dataOut = false);
// The port chooser as a command of its own; true on OK.
bool ChoosePort(QWidget *parent);

// The acquisition window's protocol panel is an event log window of the
// program: the program makes it (owner: the acquisition window) and puts
// the saved profiles' lines on it.
struct ProtocolPanelHooks {
    std::function<QWidget *(QWidget *owner)> make;
    std::function<void(QWidget *panel, const std::string &line)> line;
};
ProtocolPanelHooks &ProtocolHooks();

} // namespace dlv
