/*
 * Builds one GLSL program from two sources through the ARB shader object calls and switches it on
 * and off. The constructor compiles, links and keeps the first error text. If the extension is
 * absent m_program stays 0, and Begin, End and SetUniform3f then do nothing.
 */
#include "ShaderObject.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vx {

namespace {
// Keeps the first message of a failed step; a program that failed still
// exists and simply draws nothing useful.
void AppendLog(GLhandleARB object, GLenum statusName, char* log, size_t size) {
    GLint ok = 0;
    glGetObjectParameterivARB(object, statusName, &ok);
    if (ok || log[0])
        return;
    GLsizei len = 0;
    glGetInfoLogARB(object, GLsizei(size - 1), &len, log);
    // At most size - 1 characters were asked for, 1023 here, so the terminator still fits.
    log[len] = 0;
}
} // namespace

ShaderObject::ShaderObject(const char* vertexSource, const char* fragmentSource) {
    // The flag is set by glewInit, which has to run on a current context before a shader is made.
    if (!GLEW_ARB_shader_objects) {
        std::snprintf(m_log, sizeof m_log, "GL_ARB_shader_objects missing");
        return;
    }
    m_vertex = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    m_fragment = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    glShaderSourceARB(m_vertex, 1, &vertexSource, nullptr);
    glShaderSourceARB(m_fragment, 1, &fragmentSource, nullptr);
    glCompileShaderARB(m_vertex);
    AppendLog(m_vertex, GL_OBJECT_COMPILE_STATUS_ARB, m_log, sizeof m_log);
    glCompileShaderARB(m_fragment);
    AppendLog(m_fragment, GL_OBJECT_COMPILE_STATUS_ARB, m_log, sizeof m_log);
    m_program = glCreateProgramObjectARB();
    glAttachObjectARB(m_program, m_vertex);
    glAttachObjectARB(m_program, m_fragment);
    glLinkProgramARB(m_program);
    AppendLog(m_program, GL_OBJECT_LINK_STATUS_ARB, m_log, sizeof m_log);
    if (m_log[0])
        std::fprintf(stderr, "Voxelscope shader: %s\n", m_log);
}

ShaderObject::~ShaderObject() {
    if (!m_program)
        return;
    // A shader still attached is only marked for deletion, so both are detached first.
    glDetachObjectARB(m_program, m_vertex);
    glDetachObjectARB(m_program, m_fragment);
    glDeleteObjectARB(m_vertex);
    glDeleteObjectARB(m_fragment);
    glDeleteObjectARB(m_program);
}

void ShaderObject::Begin() {
    if (m_program)
        glUseProgramObjectARB(m_program);
}

void ShaderObject::End() {
    if (m_program)
        glUseProgramObjectARB(0);
}

void ShaderObject::SetUniform3f(const char16_t* name, const float value[3]) {
    if (!m_program || !name)
        return;
    // Uniform names are plain ASCII; anything else cannot match one.
    std::string ascii;
    for (const char16_t* p = name; *p && ascii.size() < 2047; ++p)
        ascii.push_back(*p < 0x80 ? char(*p) : '-');
    // The location is -1 when the linked program has no active uniform of that name. The value
    // goes to the program in use, so call this between Begin and End.
    const GLint loc = glGetUniformLocationARB(m_program, ascii.c_str());
    if (loc >= 0)
        glUniform3fARB(loc, value[0], value[1], value[2]);
}

} // namespace vx
