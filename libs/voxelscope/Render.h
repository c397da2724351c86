#pragma once
// The OpenGL side of the 3D window: context, fonts, light, background,
// the volume sprite shader, projection and the drawing of one frame.
#include <GL/glew.h>

#include <map>
#include <string>

class QOpenGLContext;
class QWindow;

namespace vx {

class Camera;
class TextureBank;
class ShaderObject;
class ProfileCurtain;
class VolumeMatrix;
class cVoxelscope;
struct UserOptions;

class Render {
public:
    Render(QWindow* window, UserOptions* options);
    ~Render();
    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    void InitWindow(QWindow* window);
    // Context current with projection and view applied; false without one.
    bool MakeCurrent();
    void ReleaseContext();
    void DrawScene(QWindow* surface);
    void SetPerspective(int width, int height);
    void SetOrtho(int left, int top, int right, int bottom);
    void SetScene(const std::map<int, ProfileCurtain*>& curtains, VolumeMatrix* main);
    void OnMouseMove(int x, int y, int mode);
    bool HasContext() const { return context != nullptr; }

    Camera* camera = nullptr;
    // The camera was pointed at the window's first curtain.
    bool framed = false;
    TextureBank* textures = nullptr;
    QOpenGLContext* context = nullptr;
    QWindow* window = nullptr;
    GLuint background = 0;
    int width = 0, height = 0;
    int lastX = 0, lastY = 0;
    UserOptions* options = nullptr;
    std::map<int, ProfileCurtain*> curtains;
    VolumeMatrix* mainVolume = nullptr;
    cVoxelscope* viewer = nullptr;
    ShaderObject* shader = nullptr;
    GLuint fontBase = 0;

    // Bitmap text at the current raster position, in the raster colour.
    void DrawText(const char* text);
    void DrawText(const std::u16string& text);
    // Extent of a text in the font of the lists, pixels.
    int TextWidth(const std::u16string& text) const;
    int FontHeight() const;

private:
    void BuildFontLists();
    void DrawCompass();
};

extern const char* const kSpriteVertexShader;
extern const char* const kSpriteFragmentShader;

} // namespace vx
