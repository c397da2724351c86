#pragma once
// One GLSL program of a vertex and a fragment shader; needs the window's
// context current for every call.
#include <GL/glew.h>

namespace vx {

class ShaderObject {
public:
    ShaderObject(const char* vertexSource, const char* fragmentSource);
    ~ShaderObject();
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;

    void Begin();
    void End();
    void SetUniform3f(const char16_t* name, const float value[3]);
    // Compile and link messages; empty when all went well.
    const char* Log() const { return m_log; }

private:
    GLhandleARB m_vertex = 0;
    GLhandleARB m_fragment = 0;
    GLhandleARB m_program = 0;
    char m_log[1024] = {};
};

} // namespace vx
