/*
 * Keeps a camera on a sphere around its target and hands the result to OpenGL. Rotate is the one
 * place where the eye, up and forward vectors are worked out from the angles, distance and target.
 * The other movements change those inputs, call Rotate(0, 0) and raise the changed flag
 * themselves, since a zero turn does not.
 */
#include "Camera.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace vx {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Camera::Camera() = default;

void Camera::Rotate(float dElevation, float dAzimuth) {
    elevation += dElevation;
    azimuth += dAzimuth;
    // One turn is taken off or added, so 350 + 20 becomes 10; a step must stay below a full turn.
    if (azimuth > 360)
        azimuth -= 360;
    if (azimuth < 0)
        azimuth += 360;
    up[0] = 0, up[1] = 1, up[2] = 0;
    forward[0] = 0, forward[1] = 0, forward[2] = -1;
    const float e = float(elevation * kPi / 180);
    const float a = float(azimuth * kPi / 180);
    if (elevation != 0) {
        up[0] = -std::sin(e), up[1] = std::cos(e), up[2] = 0;
        forward[0] = 0, forward[1] = -std::sin(e), forward[2] = -std::cos(e);
    }
    if (azimuth != 0) {
        // The z parts are taken first, because the next lines overwrite the values they need.
        up[2] = up[0] * std::sin(a);
        up[0] = up[0] * std::cos(a);
        forward[0] = forward[2] * std::sin(a);
        forward[2] = forward[2] * std::cos(a);
    }
    eye[0] = target[0] + distance * std::cos(e) * std::cos(a);
    eye[1] = target[1] + distance * std::sin(e);
    eye[2] = target[2] + distance * std::cos(e) * std::sin(a);
    if (std::fabs(dElevation) > 0.001f || std::fabs(dAzimuth) > 0.001f)
        changed = true;
}

void Camera::Zoom(float delta) {
    // The step is relative: a delta of 100 takes distance 10 to 11.
    distance += distance * delta / 1000;
    distance = std::min(1000.0f, std::max(0.1f, distance));
    Rotate(0, 0);
    changed = true;
}

void Camera::Pan(int dx, int dy) {
    // Movement grows with distance. At distance 10 and azimuth 0, dx = 50 shifts the target by 0.5
    // along z.
    const float k = distance / 10;
    const float a = float(azimuth * kPi / 180);
    const float mx = -dx * k * std::sin(a) + dy * k * std::cos(a);
    const float mz = dx * k * std::cos(a) + dy * k * std::sin(a);
    target[0] += mx / 100;
    eye[0] += mx / 100;
    target[2] += mz / 100;
    eye[2] += mz / 100;
    target[1] = 0;
    Rotate(0, 0);
    changed = true;
}

void Camera::LookAtFront(const float centre[3], float dirX, float dirZ, float length, float height, float aspect) {
    // The eye on the side from which the track runs to the right.
    const float ex = -dirZ, ez = dirX;
    // A zero direction keeps the present azimuth.
    if (ex != 0 || ez != 0)
        azimuth = float(std::atan2(ez, ex) * 180 / kPi);
    if (azimuth < 0)
        azimuth += 360;
    elevation = 31;
    std::copy(centre, centre + 3, target);
    // Near enough for the curtain to fill most of the picture, both ways.
    const float t = float(std::tan(fieldOfView / 2 * kPi / 180));
    const float across = length / 2 / (t * std::max(aspect, 0.1f)), up = height / 2 / t;
    distance = std::min(1000.0f, std::max(0.1f, 1.1f * std::max(across, up)));
    Rotate(0, 0);
    changed = true;
}

void Camera::ApplyView() const {
    gluLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], up[0], up[1], up[2]);
}

} // namespace vx
