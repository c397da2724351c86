#pragma once
// The drawable form of one profile: a vertical strip through its key traces,
// textured with its radargram.
#include <GL/glew.h>

#include <functional>
#include <vector>

namespace vx {

// Draws geometry once per active crossing plane so that together the passes
// leave out the corner on the eye's side of every plane.
void DrawCutAway(const float eye[3], int planeCount, int axisMask, const float cutPoint[3],
                 const std::function<void()>& geometry);

class ProfileCurtain {
public:
    void Draw(bool radargram, bool trajectory, const float eye[3], int planeCount, int axisMask,
              const float cutPoint[3], bool dimmed) const;

    int keyCount = 0;
    std::vector<float> vertices;  // 6 per key trace: top, then bottom
    std::vector<float> texCoords; // 4 per key trace
    std::vector<float> extra;     // kept, not drawn
    char16_t name[256] = {};
    GLuint texture = 0;
};

} // namespace vx
