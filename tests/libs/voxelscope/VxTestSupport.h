#pragma once
// Helpers of the 3D window tests: the camera's projection worked out here,
// independently of the renderer, and the window's image as the X server has it.
#include <QImage>
#include <QPoint>

#include <cstdint>
#include <vector>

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
// The names of the process's threads, for a message.
std::string ThreadNames();

constexpr uint32_t kRed = 0x00ff0000, kGreen = 0x0000ff00, kBlue = 0x000000ff, kGrey = 0x00808080;

// A profile along a straight track from (x0, y0) to (x1, y1), tops at
// height top, span m deep, colour of sample s given by band(s) (0 = bottom).
struct Track {
    int n, m;
    std::vector<float> xyz, depth;
    std::vector<uint32_t> pixels;
    Track(int traces, int samples, float x0, float y0, float x1, float y1, uint32_t (*band)(int, int),
          float top = 1.0f, float span = 2.0f);
    int Send(bool recolour = false);
};

// Red, green and blue thirds from the bottom.
uint32_t ThreeBands(int s, int m);
// A reflector 0.4 m thick at height 0 (1 m under the tops) in grey ground.
uint32_t Reflector(int s, int m);

// The viewer's camera as the test's own projection.
View CurrentView();
// The image's pixel at a scene point.
QRgb At(const QImage& img, const double p[3]);
// Opens the 3D window (Russian) with BGRA colours.
void Open();

} // namespace vxtest
