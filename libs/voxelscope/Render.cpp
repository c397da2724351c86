/*
 * Owns the GL context of a window and composes each frame in it. InitWindow makes the context,
 * then the glyph lists, light, background and sprite shader that need it, and draws a first frame.
 * DrawScene expects the context to be current already, as InitWindow arranges with MakeCurrent and
 * ReleaseContext. A frame goes from the background through curtains and layers to the blended
 * volume, then to texts and compass in pixel units. Curtains, volume and viewer are borrowed
 * pointers and are not freed here.
 */
#include <GL/glew.h>

#include "Render.h"

#include "Camera.h"
#include "GlContext.h"
#include "LayerShape.h"
#include "ProfileCurtain.h"
#include "ShaderObject.h"
#include "TextureBank.h"
#include "VolumeMatrix.h"
#include "cVoxelscope.h"

#include <GL/glu.h>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx {

// right and up are perpendicular to the line from centre to eye, so the quad built from them faces
// the eye. Texture unit 1 carries centre and size, unit 2 the colour; corner (0, 0) moves half a
// size along both, (1, 1) the opposite way.
const char* const kSpriteVertexShader = R"(
uniform vec3 EyePosition;
varying vec4 spriteColour;
varying vec2 corner;
void main()
{
    vec3 centre = gl_MultiTexCoord1.xyz;
    float w = gl_MultiTexCoord1.w;
    float s = gl_MultiTexCoord0.s;
    float t = gl_MultiTexCoord0.t;
    vec3 v = EyePosition - centre;
    vec3 right = normalize(cross(normalize(v), vec3(0.0, 1.0, 0.0)));
    vec3 up = normalize(cross(v, right));
    vec3 p = gl_Vertex.xyz + centre + w * right * (0.5 - t) + w * up * (0.5 - s);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    corner = vec2(s, t);
    spriteColour = gl_MultiTexCoord2;
}
)";

// Alpha falls with the square of the distance from the middle: 1 at the centre, 0.75 halfway to an
// edge, 0 at the edge. In the corners 1 - 4 * 0.5 is -1, and max holds it at 0, so the quad shows
// as a round spot.
const char* const kSpriteFragmentShader = R"(
varying vec4 spriteColour;
varying vec2 corner;
void main()
{
    vec2 d = corner - vec2(0.5, 0.5);
    float k = max(1.0 - 4.0 * dot(d, d), 0.0);
    gl_FragColor = vec4(spriteColour.rgb, spriteColour.a * k);
}
)";

namespace {
QFont ListFont();
}

Render::Render(QWindow* w, UserOptions* opts) : options(opts) {
    (void)w; // the window is taken when the context is made
    camera = new Camera;
    camera->Rotate(0, 0);
    textures = new TextureBank;
}

Render::~Render() {
    // GL objects go with the context that made them.
    if (MakeGlCurrent(context, window)) {
        // The bank's destructor frees no GL textures, so they must go here, before
        // DeleteGlContext.
        textures->DeleteAll();
        delete shader;
        shader = nullptr;
        if (fontBase)
            glDeleteLists(fontBase, 1500);
        DoneGlCurrent(context);
    }
    delete shader;
    DeleteGlContext(context);
    delete textures;
    delete camera;
}

void Render::InitWindow(QWindow* w) {
    window = w;
    DeleteGlContext(context);
    context = CreateGlContext(w);
    if (!MakeGlCurrent(context, w)) {
        // Without a context later frames draw nothing.
        DeleteGlContext(context);
        context = nullptr;
        return;
    }
    glewInit();
    BuildFontLists();
    glClearColor(0.92f, 0.92f, 0.92f, 1);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 1}, diffuse[4] = {0.6f, 0.6f, 0.6f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glEnable(GL_TEXTURE_2D);
    textures->LoadFile(&background, cVoxelscope::LibraryFolder() + "/Textures/BackGround.bmp");
    shader = new ShaderObject(kSpriteVertexShader, kSpriteFragmentShader);
    DoneGlCurrent(context);
    if (MakeCurrent()) {
        DrawScene(window);
        ReleaseContext();
    }
}

void Render::BuildFontLists() {
    // Bitmap lists for the characters 0..1499, one list per UTF-16 unit.
    fontBase = glGenLists(1500);
    if (!fontBase)
        return;
    const QFont font = ListFont();
    QFontMetrics fm(font);
    const int h = fm.height(), descent = fm.descent();
    // QImage pads its rows to 32 bits, so the unpack alignment must be 4; TextureBank leaves it at
    // 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int c = 0; c < 1500; ++c) {
        const QChar ch(c);
        const int w = std::max(1, fm.horizontalAdvance(ch));
        QImage img(w, h, QImage::Format_Mono);
        img.fill(0);
        if (ch.isPrint()) {
            QImage grey(w, h, QImage::Format_Grayscale8);
            grey.fill(0);
            QPainter p(&grey);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(0, fm.ascent(), QString(ch));
            p.end();
            // Antialiased grey above 110 of 255 becomes a set bit. A character that does not print
            // keeps an empty bitmap but still advances by w.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (grey.constScanLine(y)[x] > 110)
                        img.setPixel(x, y, 1);
        }
        const QImage flipped = img.mirrored(false, true);
        glNewList(fontBase + GLuint(c), GL_COMPILE);
        // glBitmap reads the bottom row first, hence the flip. The origin descent puts the
        // baseline on the raster position, and w moves that position on to the next character.
        glBitmap(w, h, 0, float(descent), float(w), 0, flipped.constBits());
        glEndList();
    }
    glListBase(fontBase);
}

namespace {
// Glyph lists and measuring share this font; a different one in either place would make TextWidth
// disagree with the drawn text.
QFont ListFont() {
    return QFont(QStringLiteral("DejaVu Sans"), 9);
}
} // namespace

// Widens each byte to one unit. The cast to unsigned char keeps bytes from 0x80 up positive: 0xE9
// becomes unit 0x00E9, not 0xFFE9.
void Render::DrawText(const char* text) {
    std::u16string units;
    for (const char* p = text; *p; ++p)
        units.push_back(char16_t(static_cast<unsigned char>(*p)));
    DrawText(units);
}

void Render::DrawText(const std::u16string& units) {
    if (!fontBase || units.empty())
        return;
    // The lists cover the units below 1500; others draw nothing.
    std::u16string shown;
    // Unit 8364 would call a list far outside the block of 1500, so it becomes a space and the
    // text after it still moves on.
    for (char16_t c : units)
        shown.push_back(c < 1500 ? c : u' ');
    glListBase(fontBase);
    glCallLists(GLsizei(shown.size()), GL_UNSIGNED_SHORT, shown.data());
}

// Adds single advances with the same limit and minimum as the lists, so the sum equals the raster
// movement DrawText causes, without kerning.
int Render::TextWidth(const std::u16string& text) const {
    const QFontMetrics fm(ListFont());
    int w = 0;
    for (char16_t c : text)
        w += std::max(1, fm.horizontalAdvance(QChar(c < 1500 ? c : u' ')));
    return w;
}

int Render::FontHeight() const {
    return QFontMetrics(ListFont()).height();
}

// On success the context stays current until ReleaseContext. Sizes are in device pixels: a window
// 800 wide at ratio 1.5 gets a viewport of 1200.
bool Render::MakeCurrent() {
    if (!MakeGlCurrent(context, window))
        return false;
    const qreal dpr = window->devicePixelRatio();
    SetPerspective(int(window->width() * dpr), int(window->height() * dpr));
    camera->ApplyView();
    return true;
}

void Render::ReleaseContext() {
    DoneGlCurrent(context);
}

void Render::SetPerspective(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(camera->fieldOfView, h > 0 ? float(w) / float(h) : 1.0f, 0.1, 1500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Called with 0, 0, width, height this puts (0, 0) at the window's top left corner with y growing
// downwards. The viewport stays as SetPerspective left it.
void Render::SetOrtho(int left, int top, int right, int bottom) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, -300, 1500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Copies the map but not the curtains, so whoever owns them must call this again before deleting
// one, or the volume.
void Render::SetScene(const std::map<int, ProfileCurtain*>& c, VolumeMatrix* main) {
    curtains = c;
    mainVolume = main;
}

void Render::OnMouseMove(int x, int y, int mode) {
    const int dx = x - lastX, dy = y - lastY;
    if (mode == 1)
        camera->Rotate(float(dy) / 10, float(dx) / 10);
    else if (mode == 2)
        camera->Pan(dx, -2 * dy);
    // Kept up in every mode, even without a drag, so the first step of a drag is measured from the
    // last seen position and does not jump.
    lastX = x, lastY = y;
}

void Render::DrawScene(QWindow* surface) {
    if (!surface || !context || !options)
        return;
    cVoxelscope* v = viewer;
    const UserOptions& o = *options;
    glClear(o.gradientBackground ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetOrtho(0, 0, width, height);
    glNormal3f(-camera->forward[0], -camera->forward[1], -camera->forward[2]);
    glDisable(GL_LIGHTING);
    if (o.gradientBackground) {
        glDisable(GL_DEPTH_TEST);
        glColor3f(1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, background);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1), glVertex2i(0, 0);
        glTexCoord2f(0, 0), glVertex2i(0, height);
        glTexCoord2f(1, 0), glVertex2i(width, height);
        glTexCoord2f(1, 1), glVertex2i(width, 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    glEnable(GL_DEPTH_TEST);
    SetPerspective(width, height);
    camera->ApplyView();

    // Halves away from zero, as the readout shows them.
    const float cx = std::round(camera->target[0]), cz = std::round(camera->target[2]);
    if (o.grid) {
        glDisable(GL_TEXTURE_2D);
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_LINES);
        // The grid follows the rounded target: with cx = 3 its lines span x from -7 to 13. The
        // middle pair is left out here and drawn black and wider below.
        for (int i = -10; i <= 10; ++i) {
            if (i == 0)
                continue;
            glVertex3f(cx + i, 0, cz - 10), glVertex3f(cx + i, 0, cz + 10);
            glVertex3f(cx - 10, 0, cz + i), glVertex3f(cx + 10, 0, cz + i);
        }
        glEnd();
        glColor3f(0, 0, 0);
        glLineWidth(2);
        glBegin(GL_LINES);
        glVertex3f(cx, 0, cz - 10), glVertex3f(cx, 0, cz + 10);
        glVertex3f(cx - 10, 0, cz), glVertex3f(cx + 10, 0, cz);
        glEnd();
        glLineWidth(1);
        glColor3f(0.6f, 0.6f, 0.3f);
        glBegin(GL_LINES);
        glVertex3f(-5, 0, 0), glVertex3f(5, 0, 0);
        glVertex3f(0, -5, 0), glVertex3f(0, 5, 0);
        glVertex3f(0, 0, -5), glVertex3f(0, 0, 5);
        glEnd();
        glPointSize(5);
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
        glPointSize(1);
        glEnable(GL_TEXTURE_2D);
    }
    glEnable(GL_LIGHTING);

    if (!curtains.empty() && v) {
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        if (v->cubeMode) {
            v->DrawCube(camera->eye, v->crossingPlaneCount, v->crossingPlaneMask, v->crossingPlanePos);
        } else {
            for (const auto& [id, curtain] : curtains) {
                // While picking, a selection dims all other curtains; -1 means nothing is
                // selected, and then none is dimmed.
                const bool dim = v->profilePickingEnabled && v->selectedProfileId != -1 && v->selectedProfileId != id;
                curtain->Draw(o.radargram != 0, o.trajectory != 0, camera->eye, v->crossingPlaneCount,
                              v->crossingPlaneMask, v->crossingPlanePos, dim);
            }
        }
        for (int a = 0; a < 3; ++a)
            glDisable(GLenum(GL_CLIP_PLANE0 + a));
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
    }
    if (o.boundingCube && mainVolume)
        mainVolume->DrawBox();
    if (v)
        v->DrawCrossingLines();
    if (o.specialShapes && v)
        v->DrawTubes();
    // Labels and cube faces depend on the view, so they are redone only after the camera moved.
    // Without a viewer the flag stays set for the first frame that has one.
    if (camera->changed && v) {
        v->PrepareLabels();
        v->UpdateCubeFaces(camera->eye);
        camera->changed = false;
    }
    if (o.textLabels && v)
        v->DrawLabelStems();
    if (v && !v->layers.empty()) {
        glColor3f(1, 1, 1);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The lit surfaces take their own colour and opacity, not the
        // material the compass left behind.
        glEnable(GL_COLOR_MATERIAL);
        for (LayerRecord* r : v->layers)
            if (r->visible && r->surface)
                r->surface->Draw();
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
    }
    if (o.scales && v) {
        v->DrawScaleFrame();
        v->DrawScaleLabels(o.timeDepthScale != 0);
    }
    if (o.clickScale && v)
        v->DrawClickScale();
    // Sprites are blended after the curtains and layers: the depth test still hides those behind a
    // surface, while the closed depth mask keeps them from hiding one another.
    if (o.volume && mainVolume && mainVolume->ready && shader) {
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        shader->Begin();
        // glUniform acts on the program in use, so this must come after Begin.
        shader->SetUniform3f(u"EyePosition", camera->eye);
        mainVolume->Draw(camera->eye, o.cutoff, camera->target);
        shader->End();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
    }
    glFlush();
    if (o.textLabels && v) {
        SetOrtho(0, 0, width, height);
        v->DrawLabelTexts();
    }
    if (o.compass) {
        glDisable(GL_TEXTURE_2D);
        const int W = width, H = height;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Each case shifts the ranges so that the origin, where the compass sits, is 50 pixels
        // from the chosen side and 50 below the top or 70 above the bottom. With W = 800, case 2
        // spans x from -750 to 50, which puts the origin at pixel 750.
        switch (o.compassCorner) {
        case 1: glOrtho(-50, W - 50, 50 - H, 50, -300, 1500); break;
        case 2: glOrtho(50 - W, 50, 50 - H, 50, -300, 1500); break;
        case 3: glOrtho(50 - W, 50, -70, H - 70, -300, 1500); break;
        default: glOrtho(-50, W - 50, -70, H - 70, -300, 1500); break;
        }
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (o.grid) {
            char text[64];
            glDisable(GL_LIGHTING);
            // The letter carries the sign, so the number is printed positive: cz = -3 gives S: 3m.
            if (cz >= 0)
                glColor3f(0.6f, 0.6f, 1.0f), std::snprintf(text, sizeof text, "N: %.0fm", cz);
            else
                glColor3f(1.0f, 0.6f, 0.6f), std::snprintf(text, sizeof text, "S: %.0fm", -cz);
            // glRasterPos latches the current colour, so glColor must come before it; lighting is
            // off because it would replace that colour.
            glRasterPos2i(-50, -60);
            DrawText(text);
            if (cx >= 0)
                glColor3f(0.6f, 1.0f, 1.0f), std::snprintf(text, sizeof text, "W: %.0fm", cx);
            else
                glColor3f(1.0f, 0.7f, 0.5f), std::snprintf(text, sizeof text, "E: %.0fm", -cx);
            glRasterPos2i(0, -60);
            DrawText(text);
            glEnable(GL_LIGHTING);
        }
        DrawCompass();
        SetOrtho(0, 0, width, height);
    }
    glFlush();
    SwapGlBuffers(context, surface);
}

void Render::DrawCompass() {
    // The needle turns with the view: the camera looks at the origin from
    // distance 10 for it.
    const float savedDistance = camera->distance;
    float savedTarget[3];
    std::memcpy(savedTarget, camera->target, sizeof savedTarget);
    camera->target[0] = camera->target[1] = camera->target[2] = 0;
    camera->distance = 10;
    // The second Rotate runs on the restored target and distance, and changed is put back after
    // it. Otherwise drawing the compass could count as a camera move and have the labels prepared
    // again.
    const bool changed = camera->changed;
    camera->Rotate(0, 0);
    camera->ApplyView();
    camera->distance = savedDistance;
    std::memcpy(camera->target, savedTarget, sizeof savedTarget);
    camera->Rotate(0, 0);
    camera->changed = changed;
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    struct Face {
        float a[3], b[3], n[3];
    };
    const float L[3] = {-10, 0, 0}, T[3] = {0, 5, 0}, R[3] = {10, 0, 0}, B[3] = {0, -1, 0};
    auto v3 = [](const float* p) { glVertex3fv(p); };
    auto draw = [&](const float tip[3], const Face* faces) {
        glBegin(GL_TRIANGLES);
        for (int i = 0; i < 4; ++i) {
            glNormal3fv(faces[i].n);
            v3(faces[i].a), v3(tip), v3(faces[i].b);
        }
        glEnd();
    };
    // Both halves stand on the diamond L, T, R, B. South walks its edges the other way round
    // because its tip lies on the other side; with the same order its sides would wind inwards and
    // be culled.
    const Face north[4] = {{{L[0], L[1], L[2]}, {T[0], T[1], T[2]}, {-0.5f, 0.7f, 0.1f}},
                           {{T[0], T[1], T[2]}, {R[0], R[1], R[2]}, {0.5f, 0.7f, 0.1f}},
                           {{R[0], R[1], R[2]}, {B[0], B[1], B[2]}, {0.3f, -0.8f, 0.05f}},
                           {{B[0], B[1], B[2]}, {L[0], L[1], L[2]}, {-0.3f, -0.8f, 0.05f}}};
    const Face south[4] = {{{R[0], R[1], R[2]}, {T[0], T[1], T[2]}, {0.5f, 0.7f, 0.1f}},
                           {{T[0], T[1], T[2]}, {L[0], L[1], L[2]}, {-0.5f, 0.7f, 0.1f}},
                           {{L[0], L[1], L[2]}, {B[0], B[1], B[2]}, {-0.3f, -0.8f, 0.05f}},
                           {{B[0], B[1], B[2]}, {R[0], R[1], R[2]}, {0.3f, -0.8f, 0.05f}}};
    const float northTip[3] = {0, 0, 50}, southTip[3] = {0, 0, -50};
    glColor3f(0, 0, 1);
    draw(northTip, north);
    glColor3f(1, 0, 0);
    draw(southTip, south);
    glDisable(GL_COLOR_MATERIAL);
}

} // namespace vx
