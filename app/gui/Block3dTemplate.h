#pragma once
// The document template of the 3D block (130): its file dialogs, its window
// and its event log.
namespace dlv {

class CDelvora32App;

void RegisterBlockTemplate(CDelvora32App& app);

} // namespace dlv
