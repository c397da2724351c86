#pragma once
// The vertex stage the fast display and its test window share: one quad over
// the whole surface, uv from the top left corner.
namespace dlv {

inline constexpr const char *kRingVertexShader = R"(
attribute vec2 pos;
varying vec2 uv;
void main() {
    uv = vec2(pos.x * 0.5 + 0.5, 0.5 - pos.y * 0.5);
    gl_Position = vec4(pos, 0.0, 1.0);
}
)";

} // namespace dlv
