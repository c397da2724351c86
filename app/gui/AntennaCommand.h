#pragma once
// Command 32773 of the profile document, "Параметры антенн": the antenna
// parameters dialog on a radar device of its own.
namespace dlv {

class CMainFrame;

void RegisterAntennaCommand(CMainFrame& frame);

} // namespace dlv
