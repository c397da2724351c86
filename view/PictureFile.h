#pragma once
// Saving a window's picture as a BMP, JPEG, GIF or PNG file, shared by the
// profile view and the layers view.
#include <functional>
#include <string>

class QColor;
class QFont;
class QImage;
class QPainter;

namespace dlv {

struct LRect;
struct ViewMapping;

// The save dialog for a picture; *filter (1 BMP, 2 JPEG, 3 GIF, 4 PNG) gives
// the extension a bare name gets and follows the one chosen. Empty when the
// user cancelled or refused to overwrite a file.
std::string AskPicturePath(const std::string& proposal, const std::string& folder, int* filter);
// Writes pic in the format of the path's extension through a temporary file
// beside it, moved over the path once whole; failures are reported.
bool WritePictureFile(const QImage& pic, const std::string& path);
// A window's picture of w x h pixels in `background`: `image` (if any) drawn
// through `m` into `imageRect`, then `over` with the painter's font `font`;
// null when either side is empty.
QImage PagePicture(int w, int h, const QColor& background, const ViewMapping& m, const LRect& imageRect,
                   const QImage& image, const QFont& font, const std::function<void(QPainter&)>& over);

} // namespace dlv
