// The camera's OpenCV library: OpenCV's capture on a V4L2 device node or a
// video file, every frame turned into 8-bit RGB. Nothing but the factory
// leaves the library.
#include "CvCapture.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstring>

namespace dlv {
namespace {

class CCvCapture final : public ICvCapture {
public:
    bool Open(const std::string &source, bool device) override {
        // A device node is tied to the V4L2 back end, while for a file OpenCV picks the reader
        // itself.
        if (device)
            m_cap.open(source, cv::CAP_V4L2);
        else
            m_cap.open(source);
        return m_cap.isOpened();
    }

    bool IsOpen() const override { return m_cap.isOpened(); }

    // The driver may refuse or round the size, and the results of set are not looked at, so
    // callers read Size afterwards.
    void AskSize(int width, int height) override {
        m_cap.set(cv::CAP_PROP_FRAME_WIDTH, width);
        m_cap.set(cv::CAP_PROP_FRAME_HEIGHT, height);
    }

    void Size(int &width, int &height) const override {
        width = int(m_cap.get(cv::CAP_PROP_FRAME_WIDTH));
        height = int(m_cap.get(cv::CAP_PROP_FRAME_HEIGHT));
    }

    bool Read(CameraFrame &frame, bool loop) override {
        if (!m_cap.isOpened())
            return false;
        if (!m_cap.read(m_mat) || m_mat.empty()) {
            // At the end of a looped file the position goes back to frame 0 and one more read is
            // tried. A second failure returns false, so a file without frames cannot spin here.
            if (!loop || !m_cap.set(cv::CAP_PROP_POS_FRAMES, 0) || !m_cap.read(m_mat) || m_mat.empty())
                return false;
        }
        // To 8 bits and three channels in RGB order, whatever came.
        const cv::Mat *src = &m_mat;
        if (src->depth() != CV_8U) {
            // Converts without scaling and saturates: a 16-bit value of 300 becomes 255.
            src->convertTo(m_depth8, CV_8U);
            src = &m_depth8;
        }
        switch (src->channels()) {
        case 1: cv::cvtColor(*src, m_rgb, cv::COLOR_GRAY2RGB); break;
        case 3: cv::cvtColor(*src, m_rgb, cv::COLOR_BGR2RGB); break;
        case 4: cv::cvtColor(*src, m_rgb, cv::COLOR_BGRA2RGB); break;
        default: return false;
        }
        frame.width = m_rgb.cols;
        frame.height = m_rgb.rows;
        frame.bytesPerPixel = 3;
        frame.data.resize(size_t(m_rgb.cols) * size_t(m_rgb.rows) * 3);
        // Copied row by row because a matrix may pad its rows, while a CameraFrame has no gaps. At
        // 640 pixels wide, row 2 starts at byte 3840.
        for (int y = 0; y < m_rgb.rows; ++y)
            std::memcpy(frame.data.data() + size_t(y) * size_t(m_rgb.cols) * 3, m_rgb.ptr(y), size_t(m_rgb.cols) * 3);
        return true;
    }

    void Close() override {
        m_cap.release();
        m_mat.release();
        m_depth8.release();
        m_rgb.release();
    }

private:
    cv::VideoCapture m_cap;
    cv::Mat m_mat, m_depth8, m_rgb;
};

} // namespace
} // namespace dlv

// C linkage keeps the name unmangled, so that dlsym finds it under kCvCaptureFactory.
extern "C" __attribute__((visibility("default"))) dlv::ICvCapture *DlvNewCvCapture() { return new dlv::CCvCapture; }
