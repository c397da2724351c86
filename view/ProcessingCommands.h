#pragma once
// What the two units of the profile view's processing commands share
// (ViewProcessing.cpp, ViewProcessingScript.cpp); their commands are free
// functions in the view's tables, so that a new one needs no view member.
namespace dlv {

class CDelvora32View;

// 269: the user applet on every trace, from its menu command or a script.
void RunUserApplet(CDelvora32View& view);

} // namespace dlv
