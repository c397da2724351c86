// The OpenCV back end: OpenCV's capture on the V4L2 device nodes, or, when
// the setting "VideoTestFile" of "Scanner Init" names a video file, that
// file played over and over (the camera of the tests and of a demonstration).
// OpenCV itself is in the camera's library of the program folder, loaded
// the first time this back end is asked for anything; without that library
// there is no driver, and the panel says so.
#include "CameraBackend.h"
#include "CvCapture.h"

#include "Paths.h"
#include "Settings.h"

#include <dlfcn.h>

namespace dlv {

std::vector<std::pair<int, int>> V4l2Sizes(const std::string &path);

std::unique_ptr<ICvCapture> NewCvCapture() {
    // Asked of the program folder each time (a loaded library is found at
    // once) and never unloaded: OpenCV's back ends keep threads of their own.
    const std::string path = JoinPath(ProgramDir(), kCvCaptureLibrary);
    void *lib = path[0] == '/' ? ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto factory = reinterpret_cast<CvCaptureFactory>(lib ? ::dlsym(lib, kCvCaptureFactory) : nullptr);
    return std::unique_ptr<ICvCapture>(factory ? factory() : nullptr);
}

namespace {

class COpenCvCamera final : public ICameraBackend {
public:
    COpenCvCamera() : m_testFile(GetProfileString("Scanner Init", "VideoTestFile", "")) {}

    std::vector<CameraDevice> ListDevices() override {
        if (!Capture())
            return {};
        if (!m_testFile.empty())
            return {CameraDevice{m_testFile.substr(m_testFile.rfind('/') + 1), m_testFile, {}}};
        return ListV4l2Devices();
    }

    std::vector<std::pair<int, int>> ListSizes(int device) override {
        const std::vector<CameraDevice> list = ListDevices();
        if (device < 0 || device >= int(list.size()))
            return {};
        if (m_testFile.empty())
            return V4l2Sizes(list[size_t(device)].path);
        std::unique_ptr<ICvCapture> c = NewCvCapture();
        if (!c || !c->Open(m_testFile, false))
            return {};
        int w = 0, h = 0;
        c->Size(w, h);
        return {{w, h}};
    }

    bool Open(int device, int &width, int &height) override {
        if (IsOpen())
            return true;
        const std::vector<CameraDevice> list = ListDevices();
        if (device < 0 || device >= int(list.size()))
            return false;
        ICvCapture *cap = Capture();
        if (!cap->Open(list[size_t(device)].path, m_testFile.empty()))
            return false;
        cap->AskSize(width, height);
        cap->Size(width, height);
        return true;
    }

    bool IsOpen() const override { return m_cap && m_cap->IsOpen(); }

    bool Read(CameraFrame &frame) override { return m_cap && m_cap->Read(frame, !m_testFile.empty()); }

    void Close() override {
        if (m_cap)
            m_cap->Close();
    }

private:
    // The capture, made when first needed; null without the library.
    ICvCapture *Capture() {
        if (!m_cap)
            m_cap = NewCvCapture();
        return m_cap.get();
    }

    std::string m_testFile;
    std::unique_ptr<ICvCapture> m_cap;
};

} // namespace

std::unique_ptr<ICameraBackend> MakeOpenCvCamera() { return std::make_unique<COpenCvCamera>(); }

} // namespace dlv
