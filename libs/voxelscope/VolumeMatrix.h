#pragma once
// A regular grid of RGBA cells over the bounds of the profiles: filled from
// their samples, the gaps filled by spreading and inverse-distance weighting,
// drawn as camera-facing sprites from back to front.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace vx {

class VolumeMatrix {
public:
    VolumeMatrix() = default;
    ~VolumeMatrix();
    VolumeMatrix(const VolumeMatrix&) = delete;
    VolumeMatrix& operator=(const VolumeMatrix&) = delete;

    void AllocateGrid();
    void FillFromProfile(int traces, int samples, const float* spans, const float* xyz, const uint8_t* colours);
    void CalcColorsMatrix();
    void MergeFrom(const VolumeMatrix& other);
    // Takes the other grid's cells, counts and sprite size (the worker's
    // finished copy), leaving the bounds and buffers.
    void TakeGrid(VolumeMatrix& other);
    void CopyBounds(const VolumeMatrix& other);

    // GL: need the context current.
    void CreateQuadBuffers();
    void Draw(const float* eye, float cutoff, const float* target);
    void DrawBox();
    void ReleaseBuffers();

    int FindEyeOctant(const float* eye);
    void SpreadCell(int ix, int iy, int iz, int level);
    void InterpolateCell(int ix, int iy, int iz);
    void DrawCell(int iy, int ix, int iz, float cutoff);

    size_t Index(int ix, int iy, int iz) const {
        return size_t(iy) * size_t(nx) * size_t(nz) + size_t(ix) * size_t(nz) + size_t(iz);
    }

    float minX = 0, maxX = 0, sizeX = 0;
    float minY = 0, maxY = 0, sizeY = 0;
    float minZ = 0, maxZ = 0, sizeZ = 0;
    std::vector<uint32_t> colours; // bytes R, G, B, A in memory order
    std::vector<int8_t> levels;    // 0 empty, 126 sample, 2..125 spread, 1 interpolated
    int nx = 0, ny = 0, nz = 0;
    float tickX = 1, tickY = 1, tickZ = 1;
    GLuint buffers[3] = {0, 0, 0};
    int quadCount = 0;
    int ready = 0;
    int eyeOctant = 0;
    float spriteSize = 0.01f;
    // Set by the viewer while its scene is being cleared: the filling stops
    // early and its result is thrown away.
    const std::atomic<bool>* cancel = nullptr;

private:
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // The weighted colour of the cells found by the four searches; false
    // when none was found.
    bool Weighted(int ix, int iy, int iz, int level, bool interpolate, uint32_t& out) const;
};

} // namespace vx
