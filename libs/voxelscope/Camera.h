#pragma once
// The orbit camera of the 3D window: turned about its target, moved over the
// ground, pulled in and out. Angles in degrees, positions in scene axes.
namespace vx {

class Camera {
public:
    Camera();
    void Rotate(float dElevation, float dAzimuth);
    void Zoom(float delta);
    void Pan(int dx, int dy);
    // Looks at a curtain from its front and above: the target at its centre,
    // its first trace on the left, the whole of it in the picture.
    void LookAtFront(const float centre[3], float dirX, float dirZ, float length, float height, float aspect);
    // gluLookAt(eye, target, up) on the current matrix.
    void ApplyView() const;

    float azimuth = 0;
    float eye[3] = {0, 0, 0};
    float target[3] = {0, 0, 0};
    float forward[3] = {0, 0, -1};
    float elevation = 31;
    float distance = 10;
    float fieldOfView = 45;
    float up[3] = {0, 1, 0};
    bool changed = true;
};

} // namespace vx
