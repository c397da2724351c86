/*
 * Encodes bitmaps into a Cinepak AVI through FFmpeg, working in a temporary file until the film is
 * complete. Open prepares only the container; the encoder and its stream wait for the first
 * AddFrame, because the picture size is known only then. Every frame goes through Encode, which
 * moves the finished packets into the file. Close drains the encoder, writes the trailer, corrects
 * the rate in the header and renames the file, in that order. Close and a failed Open end in
 * Abort, which frees the FFmpeg objects and resets the state for another film.
 */
#include "AviWriter.h"

#include "DibFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace dlv {
namespace {

// What went wrong goes to the diagnostic output only; the user sees nothing.
void Trace(const char* what, int err = 0) {
    // Only a negative err is an FFmpeg code with a text of its own; with the default 0 just the
    // message is printed.
    char text[AV_ERROR_MAX_STRING_SIZE] = "";
    if (err < 0)
        av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "CAviWriter: %s%s%s\n", what, err < 0 ? ": " : "", text);
}

// Writes the lowest byte first whatever the machine's byte order, as AVI fields need: 50 becomes
// 32 00 00 00 in hex.
void PutLe32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

CAviWriter::~CAviWriter() { Abort(); }

bool CAviWriter::Open(const std::string& path, int frameRate) {
    if (m_bOpen || path.empty())
        return false;
    // The rate becomes the denominator of the time base, so it must not be 0.
    m_nFrameRate = frameRate < 1 ? 1 : frameRate;
    m_strFileName = path;
    // The temporary file lies beside the film, so that the rename stays on its file system.
    if (!m_out.Open(path)) {
        Trace("cannot create the film's file");
        return false;
    }
    m_strTemp = m_out.TempPath();
    // The format is named outright, so the choice does not rest on the temporary file's extension.
    int err = avformat_alloc_output_context2(&m_pFile, nullptr, "avi", m_strTemp.c_str());
    if (err >= 0)
        err = avio_open(&m_pFile->pb, m_strTemp.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
        Trace("cannot open the film", err);
        Abort();
        return false;
    }
    m_bOpen = true;
    m_nFrame = 0;
    return true;
}

bool CAviWriter::CreateStreams(int width, int height, int bits) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_CINEPAK);
    if (!codec) {
        Trace("no Cinepak encoder");
        return false;
    }
    m_pCodec = avcodec_alloc_context3(codec);
    if (!m_pCodec)
        return false;
    // At 5 frames a second the rate is 50 and one tick is 10/50 s, so a frame's number serves
    // directly as its time.
    const int rate = m_nFrameRate * 10;
    m_pCodec->width = width;
    m_pCodec->height = height;
    m_pCodec->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_RGB24;
    m_pCodec->time_base = AVRational{10, rate};
    m_pCodec->framerate = AVRational{rate, 10};
    m_pCodec->gop_size = 2;                    // a key frame every 2 frames
    m_pCodec->bit_rate = int64_t(2097152) * 8; // 2 MiB a second
    // This flag must be set before the encoder is opened to have any effect.
    if (m_pFile->oformat->flags & AVFMT_GLOBALHEADER)
        m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(m_pCodec, codec, nullptr);
    if (err < 0) {
        Trace("cannot open the Cinepak encoder", err);
        return false;
    }
    m_pStream = avformat_new_stream(m_pFile, nullptr);
    if (!m_pStream)
        return false;
    // Copied after avcodec_open2, so that whatever the encoder settled on opening reaches the
    // header too.
    avcodec_parameters_from_context(m_pStream->codecpar, m_pCodec);
    // Only a wish: avformat_write_header may choose another time base, which is why Encode
    // rescales each packet.
    m_pStream->time_base = m_pCodec->time_base;
    m_pStream->avg_frame_rate = m_pCodec->framerate;
    err = avformat_write_header(m_pFile, nullptr);
    if (err < 0) {
        Trace("cannot write the film's header", err);
        return false;
    }
    // Any depth other than 32 or 24 is read as one grey byte per pixel.
    const AVPixelFormat src = bits == 32 ? AV_PIX_FMT_BGRA : bits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
    // Source and target have the same size, so this only converts the pixel format.
    m_pSws = sws_getContext(width, height, src, width, height, m_pCodec->pix_fmt, SWS_POINT, nullptr, nullptr,
                            nullptr);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pSws || !m_pFrame || !m_pPacket)
        return false;
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = width;
    m_pFrame->height = height;
    // Format, width and height must be set by now, as the buffer's size is computed from them.
    if (av_frame_get_buffer(m_pFrame, 0) < 0)
        return false;
    // Set last: m_bStream tells AddFrame and Close that everything above exists.
    m_nWidth = width;
    m_nHeight = height;
    m_nBits = bits;
    m_bStream = true;
    return true;
}

// Sends one frame and writes every packet that is ready. A null frame tells the encoder that no
// more will come, so the loop then runs until AVERROR_EOF; after a normal frame it ends with
// EAGAIN, when the encoder wants more input.
bool CAviWriter::Encode(AVFrame* frame) {
    int err = avcodec_send_frame(m_pCodec, frame);
    if (err < 0) {
        Trace("cannot encode a frame", err);
        return false;
    }
    for (;;) {
        err = avcodec_receive_packet(m_pCodec, m_pPacket);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return true;
        if (err < 0) {
            Trace("cannot encode a frame", err);
            return false;
        }
        av_packet_rescale_ts(m_pPacket, m_pCodec->time_base, m_pStream->time_base);
        m_pPacket->stream_index = m_pStream->index;
        // This call takes over the packet's data and leaves m_pPacket blank, so it can be used
        // again without an unref.
        err = av_interleaved_write_frame(m_pFile, m_pPacket);
        if (err < 0) {
            Trace("cannot write a frame", err);
            return false;
        }
    }
}

bool CAviWriter::AddFrame(const CDibFrame& frame) {
    if (!m_bOpen || frame.IsEmpty())
        return false;
    if (!m_bStream) {
        if (frame.Width() % 4 != 0 || frame.Height() % 4 != 0) {
            Trace("the frame's size is not a multiple of 4");
            return false;
        }
        if (!CreateStreams(frame.Width(), frame.Height(), frame.Bits())) {
            // A film without its stream cannot go on: nothing more is written to it.
            Trace("cannot create the film's stream");
            return false;
        }
    }
    // The converter and encoder were set up for the first frame's size and depth; anything else is
    // refused.
    if (frame.Width() != m_nWidth || frame.Height() != m_nHeight || frame.Bits() != m_nBits)
        return false;
    // The encoder may still hold a reference to the last picture's buffer; in that case this gives
    // the frame a new one.
    if (av_frame_make_writable(m_pFrame) < 0)
        return false;
    // The bitmap runs bottom-up: its top row and a negative stride.
    const uint8_t* src[4] = {frame.Row(0), nullptr, nullptr, nullptr};
    // Row 0 is the top row and lies last in memory, so each step down the picture goes back by one
    // stride.
    const int stride[4] = {-frame.Stride(), 0, 0, 0};
    sws_scale(m_pSws, src, stride, 0, m_nHeight, m_pFrame->data, m_pFrame->linesize);
    m_pFrame->pts = m_nFrame;
    // The encoder places the key frames itself.
    m_pFrame->key_frame = 0;
    m_pFrame->pict_type = AV_PICTURE_TYPE_NONE;
    if (!Encode(m_pFrame))
        return false;
    // A failed frame does not advance the count, so the next one takes its time and no gap
    // appears.
    ++m_nFrame;
    return true;
}

// FFmpeg writes the rate as a reduced fraction; the film keeps rate x 10 over 10.
bool CAviWriter::FixRate() {
    // Opened for reading as well as writing, since writing alone would empty the file.
    std::fstream f(m_strTemp, std::ios::in | std::ios::out | std::ios::binary);
    if (!f)
        return false;
    std::vector<char> head(65536);
    f.read(head.data(), std::streamsize(head.size()));
    const size_t got = size_t(f.gcount());
    // A film shorter than 64 KiB ends the read with the fail bit set, and seekp would then do
    // nothing.
    f.clear();
    for (size_t i = 0; i + 40 <= got; ++i) {
        // A chunk is a 4-byte name, a 4-byte size and its data; the data of a video stream header
        // begins with "vids".
        if (std::memcmp(&head[i], "strh", 4) != 0 || std::memcmp(&head[i + 8], "vids", 4) != 0)
            continue;
        char values[8];
        PutLe32(values, 10);
        PutLe32(values + 4, uint32_t(m_nFrameRate) * 10);
        // The scale lies 20 bytes into the chunk's data with the rate right after it. For 5 frames
        // a second they become 10 and 50, where the reduced fraction is 1 and 5.
        f.seekp(std::streamoff(i + 8 + 20));
        f.write(values, sizeof values);
        return bool(f.flush());
    }
    return false;
}

std::string CAviWriter::Close() {
    if (!m_bOpen)
        return {};
    // A film without frames is still a film a player opens.
    bool ok = m_bStream || CreateStreams(4, 4, 24);
    // Frames still held by the encoder must be written before the trailer closes the file's
    // structure.
    ok = ok && Encode(nullptr);
    if (ok) {
        const int err = av_write_trailer(m_pFile);
        if (err < 0)
            Trace("cannot complete the film", err);
        ok = err >= 0;
    }
    if (m_pFile && m_pFile->pb) {
        // FFmpeg buffers its output and keeps a write error in pb->error. Closing flushes the
        // rest, so its result counts too; it stands before "&& ok" so that the file is closed even
        // after an earlier failure.
        ok = ok && m_pFile->pb->error >= 0;
        ok = avio_closep(&m_pFile->pb) >= 0 && ok;
    }
    // Runs only after FFmpeg has closed the file, when the header is on disk and will not be
    // rewritten.
    ok = ok && FixRate();
    int why = 0;
    if (ok && !m_out.Commit(&why)) {
        Trace("cannot give the film its name");
        ok = false;
    }
    if (ok)
        m_strTemp.clear();
    const std::string name = ok ? m_strFileName : std::string();
    Abort();
    return name;
}

// Works at any stage of a film, as pointers not yet set are null. The stream belongs to m_pFile
// and goes with it, so its pointer is only cleared.
void CAviWriter::Free() {
    if (m_pFile) {
        if (m_pFile->pb)
            avio_closep(&m_pFile->pb);
        avformat_free_context(m_pFile);
        m_pFile = nullptr;
    }
    m_pStream = nullptr;
    avcodec_free_context(&m_pCodec);
    sws_freeContext(m_pSws);
    m_pSws = nullptr;
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

void CAviWriter::Abort() {
    // FFmpeg's handle on the temporary file is closed before m_out gives the file up.
    Free();
    m_out.Abort();
    m_strTemp.clear();
    m_bOpen = m_bStream = false;
    m_nFrame = 0;
    m_nWidth = m_nHeight = m_nBits = 0;
}

} // namespace dlv
