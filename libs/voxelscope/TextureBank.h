#pragma once
// The named textures of the 3D window: profile images and the background
// picture, at most 399 at a time. Needs the window's context current.
#include <GL/glew.h>

#include <string>
#include <vector>

namespace vx {

class TextureBank {
public:
    static constexpr int kCapacity = 400;
    TextureBank();
    ~TextureBank();

    // 0 and the texture in *id, or -1 when the table is full. A name already
    // present returns its texture as it is.
    int CreateFromPixels(GLuint* id, const uint32_t* pixels, int width, int height, const char16_t* name);
    int LoadFile(GLuint* id, const std::string& path);
    // A fresh mipmapped texture in place of *id; not kept in the table.
    void Replace(GLuint* id, int width, int height, int components, const void* pixels);
    void Delete(GLuint id);
    // Every texture of the table, while the context is still current.
    void DeleteAll();

    GLenum pixelFormat = GL_RGBA;
    int Count() const { return int(m_names.size()); }

private:
    int Find(const std::u16string& name) const;
    std::vector<GLuint> m_ids;
    std::vector<std::u16string> m_names;
};

} // namespace vx
