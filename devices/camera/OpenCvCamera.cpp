// The OpenCV back end: OpenCV's capture on the V4L2 device nodes, or, when
// the setting "VideoTestFile" of "Scanner Init" names a video file, that
// file played over and over (the camera of the tests and of a demonstration).
#include "CameraBackend.h"

#include "Settings.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstring>

namespace dlv {

std::vector<std::pair<int, int>> V4l2Sizes(const std::string &path);

namespace {

class COpenCvCamera final : public ICameraBackend {
public:
    COpenCvCamera() : m_testFile(GetProfileString("Scanner Init", "VideoTestFile", "")) {}

    std::vector<CameraDevice> ListDevices() override {
        if (!m_testFile.empty())
            return {CameraDevice{m_testFile.substr(m_testFile.rfind('/') + 1), m_testFile}};
        return ListV4l2Devices();
    }

    std::vector<std::pair<int, int>> ListSizes(int device) override {
        const std::vector<CameraDevice> list = ListDevices();
        if (device < 0 || device >= int(list.size()))
            return {};
        if (m_testFile.empty())
            return V4l2Sizes(list[size_t(device)].path);
        cv::VideoCapture c(m_testFile);
        if (!c.isOpened())
            return {};
        return {{int(c.get(cv::CAP_PROP_FRAME_WIDTH)), int(c.get(cv::CAP_PROP_FRAME_HEIGHT))}};
    }

    bool Open(int device, int &width, int &height) override {
        if (m_cap.isOpened())
            return true;
        const std::vector<CameraDevice> list = ListDevices();
        if (device < 0 || device >= int(list.size()))
            return false;
        if (m_testFile.empty())
            m_cap.open(list[size_t(device)].path, cv::CAP_V4L2);
        else
            m_cap.open(m_testFile);
        if (!m_cap.isOpened())
            return false;
        m_cap.set(cv::CAP_PROP_FRAME_WIDTH, width);
        m_cap.set(cv::CAP_PROP_FRAME_HEIGHT, height);
        width = int(m_cap.get(cv::CAP_PROP_FRAME_WIDTH));
        height = int(m_cap.get(cv::CAP_PROP_FRAME_HEIGHT));
        return true;
    }

    bool IsOpen() const override { return m_cap.isOpened(); }

    bool Read(CameraFrame &frame) override {
        if (!m_cap.isOpened())
            return false;
        if (!m_cap.read(m_mat) || m_mat.empty()) {
            // The test video starts again at its end.
            if (m_testFile.empty() || !m_cap.set(cv::CAP_PROP_POS_FRAMES, 0) || !m_cap.read(m_mat) || m_mat.empty())
                return false;
        }
        // To 8 bits and three channels in RGB order, whatever came.
        const cv::Mat *src = &m_mat;
        if (src->depth() != CV_8U) {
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
    std::string m_testFile;
    cv::VideoCapture m_cap;
    cv::Mat m_mat, m_depth8, m_rgb;
};

} // namespace

std::unique_ptr<ICameraBackend> MakeOpenCvCamera() { return std::make_unique<COpenCvCamera>(); }

} // namespace dlv
