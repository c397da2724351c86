#pragma once
// Service command 239: the processing unit's file copy dialog on a link of
// the stored kind, with the last destination folder and the
// delete-after-copy flag of "VedIzevo Init"; 193: the FTDI link's
// throughput test.
namespace dlv {

class CDelvora32App;
class CMainFrame;

void RegisterProcessingUnitCommand(CDelvora32App& app, CMainFrame& frame);

} // namespace dlv
