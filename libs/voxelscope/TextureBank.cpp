/*
 * Keeps GL textures by name so that an image is uploaded once and shared. m_ids and m_names run in
 * parallel, one index for both, so a change must touch the two together. CreateFromPixels and
 * LoadFile add to this table and refuse past its limit; Replace works outside it, and its textures
 * stay with the caller.
 */
#include "TextureBank.h"

#include <GL/glu.h>
#include <QImage>

#include <cstdio>

namespace vx {

TextureBank::TextureBank() = default;

// Frees no GL textures; DeleteAll must run first, while the context is current.
TextureBank::~TextureBank() = default;

int TextureBank::Find(const std::u16string& name) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == name)
            return int(i);
    return -1;
}

int TextureBank::CreateFromPixels(GLuint* id, const uint32_t* pixels, int width, int height, const char16_t* name) {
    const std::u16string key = name ? std::u16string(name) : std::u16string();
    // A known name wins over the new pixels, which are not looked at; changed content needs
    // another name or a Delete first.
    const int found = Find(key);
    if (found >= 0) {
        *id = m_ids[size_t(found)];
        return 0;
    }
    if (Count() >= kCapacity - 1 || width <= 0 || height <= 0 || !pixels)
        return -1;
    // Long profiles are cut down to 4000 x 256 texels, nearest sample.
    const int w = width > 4000 ? 4000 : width;
    const int h = height > 256 ? 256 : height;
    const double sx = width > 4000 ? width / 4000.0 : 1.0;
    const double sy = height > 256 ? height / 256.0 : 1.0;
    std::vector<uint32_t> texels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Truncation picks the source sample and stays inside the image: for a width of 10000 sx
        // is 2.5, so x = 3 reads sample 7 and the last, x = 3999, reads 9997.
        const size_t row = size_t(y * sy) * size_t(width);
        for (int x = 0; x < w; ++x)
            texels[size_t(y) * size_t(w) + size_t(x)] = pixels[row + size_t(x * sx)];
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, w, h, pixelFormat, GL_UNSIGNED_BYTE, texels.data());
    // This filter needs the whole mipmap chain that gluBuild2DMipmaps supplies; without it the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_ids.push_back(tex);
    m_names.push_back(key);
    *id = tex;
    return 0;
}

int TextureBank::LoadFile(GLuint* id, const std::string& path) {
    const std::u16string key = QString::fromStdString(path).toStdU16String();
    const int found = Find(key);
    if (found >= 0) {
        *id = m_ids[size_t(found)];
        return 0;
    }
    if (Count() >= kCapacity - 1)
        return -1;
    // A missing file fails quietly; only a file that opens but cannot be decoded is reported.
    if (FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return -1;
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        // An unreadable picture is reported and leaves no texture; the
        // window then shows its plain background.
        std::fprintf(stderr, "Voxelscope: %s: Ошибка при загрузке!\n", path.c_str());
        return -1;
    }
    image = image.convertToFormat(QImage::Format_RGBA8888);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // QImage's first row is the picture's top; GL's first row is t = 0,
    // which the background quad puts at the bottom.
    const QImage flipped = image.mirrored(false, true);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, flipped.width(), flipped.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                      flipped.constBits());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_ids.push_back(tex);
    m_names.push_back(key);
    *id = tex;
    return 0;
}

// *id must be 0 or a texture outside the table, since the table is not updated when the old one is
// deleted.
void TextureBank::Replace(GLuint* id, int width, int height, int components, const void* pixels) {
    if (*id)
        glDeleteTextures(1, id);
    glGenTextures(1, id);
    glBindTexture(GL_TEXTURE_2D, *id);
    const GLenum format = components == 4 ? pixelFormat : components == 1 ? GL_LUMINANCE : GL_RGB;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows are read without padding: 5 pixels of 3 bytes take 15 bytes, not 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, components, width, height, format, GL_UNSIGNED_BYTE, pixels);
    // Empties the error queue so that a failure here is not blamed on a later call.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Also deletes a texture that is not in the table, such as one from Replace.
void TextureBank::Delete(GLuint id) {
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == id) {
            m_ids.erase(m_ids.begin() + long(i));
            m_names.erase(m_names.begin() + long(i));
            break;
        }
    glDeleteTextures(1, &id);
}

void TextureBank::DeleteAll() {
    if (!m_ids.empty())
        glDeleteTextures(GLsizei(m_ids.size()), m_ids.data());
    m_ids.clear();
    m_names.clear();
}

} // namespace vx
