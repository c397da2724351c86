#pragma once
// The drawable meshes of the scene. A layer surface is one boundary of all
// profiles: its points binned into a grid of about 10,000 cells over the
// layer's horizontal extent, the gaps filled, the grid made an indexed
// triangle mesh in static GPU buffers.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace vx {

class VolumeShape {
public:
    VolumeShape() = default;
    virtual ~VolumeShape();
    VolumeShape(const VolumeShape&) = delete;
    VolumeShape& operator=(const VolumeShape&) = delete;
    virtual void Draw() = 0;
    // Needs the context that made the buffers current.
    void ReleaseBuffers();
    // Once the context has gone: the names are forgotten, not deleted.
    void ForgetBuffers() { buffers[0] = buffers[1] = buffers[2] = buffers[3] = 0; }

    GLuint buffers[4] = {0, 0, 0, 0}; // vertices, normals, texture coordinates, indices
    int32_t triangleCount = 0;
    int32_t kind = -1;

    // The mesh as built, kept for the upload and for reading back.
    std::vector<float> vertices, normals, texCoords;
    std::vector<uint32_t> triangles;

protected:
    void UploadBuffers();
};

// The working grids of one build, nx by nz cells at ix * nz + iz.
struct LayerGrid {
    int nx = 0, nz = 0;
    std::vector<float> heights;
    std::vector<int32_t> filled, extent, vertexNumber;
    size_t At(int ix, int iz) const { return size_t(ix) * size_t(nz) + size_t(iz); }
};

class LayerShape : public VolumeShape {
public:
    LayerShape() { kind = 0; }
    // points: x, y, z triples (y the height); bounds: xmin, xmax, xsize,
    // ymin, ymax, ysize, zmin, zmax, zsize; colour 0x00BBGGRR. Makes the mesh
    // and, with a context current, its buffers.
    void Build(int pointCount, const float* points, int reserved, uint32_t colour, const float bounds[9]);
    // The mesh alone, without GL.
    void MakeMesh(int pointCount, const float* points, const float bounds[9]);
    void Draw() override;
    void SetColour(uint32_t colour);

    static void GridShape(float xsize, float zsize, int& nx, int& nz);
    static void BridgeAlongX(LayerGrid& g);
    static void BridgeAlongZ(LayerGrid& g);
    static void FillRemaining(LayerGrid& g);
    static void MarkExtent(LayerGrid& g);

    float colour[4] = {1, 1, 1, 1};
    double meanHeight = 0.0;
    LayerGrid grid; // the last build's grids

private:
    void ComputeNormals();
};

struct LayerRecord;
// Ascending mean height: the deepest surface is drawn first.
bool LayerRecordLess(const LayerRecord* a, const LayerRecord* b);

} // namespace vx
