#pragma once
// CAviWriter: an AVI film of Cinepak frames written with FFmpeg. The stream
// runs at frame rate x 10 over a scale of 10 with a key frame every second
// frame; each frame's pixels are converted to the encoder's format. The film
// is written to a temporary file beside its name and takes that name only
// when Close completes it, so a cancelled or failed film leaves no file and
// an existing one stays until the new one is whole.
#include "AtomicFile.h"

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace dlv {

class CDibFrame;

class CAviWriter {
public:
    CAviWriter() = default;
    // An unclosed film is abandoned.
    ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // False when a film is already open or its file cannot be made; the
    // reason goes to the diagnostic output.
    bool Open(const std::string& path, int frameRate);
    // The first frame sets the film's size; width and height must be
    // multiples of 4 (the encoder's blocks), later frames of that size.
    // False when the frame is not written.
    bool AddFrame(const CDibFrame& frame);
    // Completes the film and gives it its name: that name, or empty when it
    // could not be completed (then no file is left).
    std::string Close();
    // Drops the film being written.
    void Abort();

    bool IsOpen() const { return m_bOpen; }
    int FrameCount() const { return m_nFrame; }

private:
    bool CreateStreams(int width, int height, int bits);
    bool Encode(AVFrame* frame);
    bool FixRate();
    void Free();

    bool m_bOpen = false;
    bool m_bStream = false;
    std::string m_strFileName, m_strTemp;
    CAtomicFile m_out; // the film's temporary file beside it
    int m_nFrameRate = 5;
    int m_nFrame = 0;
    int m_nWidth = 0, m_nHeight = 0, m_nBits = 0;
    AVFormatContext* m_pFile = nullptr;
    AVStream* m_pStream = nullptr;
    AVCodecContext* m_pCodec = nullptr;
    SwsContext* m_pSws = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
};

} // namespace dlv
