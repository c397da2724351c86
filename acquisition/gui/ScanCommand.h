#pragma once
// The application's side of acquisition: the "scanning" command opens the
// acquisition window (after the port chooser when no port was ever chosen),
// and the port command shows the chooser on its own.
#include <functional>
#include <string>

class QWidget;

namespace dlv {

inline constexpr unsigned kScanCommand = 32867; // "Сканировать"

// Opens the acquisition window over parent; opened gets the last profile
// file the window saved when it closes. False when the port was not chosen
// or could not be opened.
// With dataOut ("/DataOut") recordings go to the data-buffering library.
bool OpenScanWindow(QWidget *parent, std::function<void(const std::string &)> opened, bool dataOut = false);
// The port chooser as a command of its own; true on OK.
bool ChoosePort(QWidget *parent);

} // namespace dlv
