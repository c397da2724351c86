#pragma once
// The small windows of the layers view: layer properties, automatic
// picking options, image size and scale, the trough file choice.
#include <string>

class QDialog;
class QWidget;

namespace dlv {

struct AutoPickOptions;
struct LayerProps;

// Modal layer properties; true on OK with props changed.
bool EditLayerProps(QWidget* parent, LayerProps& props);
// The modeless options window of automatic picking, bound to opts (which
// must outlive it: the view owns both); the window, which deletes itself on closing.
QDialog* ShowAutoPickOptions(QWidget* view, AutoPickOptions& opts);
// Image size in pixels, true scale and the two scale denominators; true on OK.
bool AskImageSize(QWidget* parent, int* colsRows, bool* trueScale, int* vertScale, int* horScale);
// Layer file i (0 left, 1 middle, 2 right) of the trough strip; empty on cancel.
std::string AskTroughFile(QWidget* parent, int i, const std::string& docPath);

} // namespace dlv
