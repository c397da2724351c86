#pragma once
// Helpers of the 3D window tests: the camera's projection worked out here,
// independently of the renderer, and the window's image as the X server has it.
#include <QImage>
#include <QPoint>

namespace vxtest {

struct View {
    double eye[3], target[3], up[3];
    double fovy = 45;
    int width = 0, height = 0;
};

// Window pixel (y from the top) of a scene point; false behind the eye.
bool Project(const View& v, const double p[3], QPoint& out);
// The 3D window's image after pending paints have run.
QImage GrabViewer();
// Channel-wise distance of two colours.
int ColourDistance(QRgb a, QRgb b);
// Threads of this process.
int ThreadCount();

} // namespace vxtest
