/*
 * Keeps pictures attached to the traces of a profile and moves them to and from image files.
 * Encoding, decoding, loading and scaling go through one codec pointer that SetImageCodec must
 * have set; without it these calls fail. AddPicture appends JPEG bytes to a shared blob, records
 * their offset under a new id and puts that id in a trace header. GetPicture goes the other way,
 * from id to byte range to decoded image, and the thumbnail is built on it.
 */
#include "F4Profile.h"

#include "AtomicFile.h"
#include "ImageCodec.h"
#include "MessageSink.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>

namespace dlv {
namespace {

// Not owned: replacing the pointer deletes nothing, so whoever sets a codec must keep it alive
// while it is in use.
std::atomic<IImageCodec*> g_codec{nullptr};

struct EncoderEntry {
    Guid format;
    Guid clsid;
};
// The encoders the codec offers, in the order the system lists them.
constexpr EncoderEntry kEncoders[] = {
    {ImageFormat::Bmp, ImageEncoder::Bmp},
    {ImageFormat::Jpeg, ImageEncoder::Jpeg},
    {ImageFormat::Gif, ImageEncoder::Gif},
    {ImageFormat::Png, ImageEncoder::Png},
};

} // namespace

void SetImageCodec(IImageCodec* codec) { g_codec.store(codec); }
IImageCodec* ImageCodec() { return g_codec.load(); }

// The result is the index in kEncoders, or -1 for an unlisted format. It is also -1 while no codec
// is set, which AddPicture relies on before it calls Encode.
int GetEncoderClsid(const Guid& format, Guid* clsid) {
    if (!ImageCodec())
        return -1;
    for (size_t i = 0; i < std::size(kEncoders); ++i)
        if (kEncoders[i].format == format) {
            if (clsid)
                *clsid = kEncoders[i].clsid;
            return int(i);
        }
    return -1;
}

uint32_t CF4Profile::AddPicture(const CImage* image, int trace) {
    if (!image || image->IsNull())
        return 0;
    Guid clsid{};
    if (GetEncoderClsid(ImageFormat::Jpeg, &clsid) < 0) {
        ShowMessage("Failed to get image/jpeg encoder", "warning", MsgIcon::Error);
        return 0;
    }
    // A JPEG source is saved with the encoder's defaults, anything else at quality 50.
    const int quality = image->rawFormat == ImageFormat::Jpeg ? -1 : 50;
    std::vector<uint8_t> bytes;
    if (!ImageCodec()->Encode(*image, clsid, quality, bytes) || bytes.empty())
        return 0;
    // A negative trace means the last one the header counts.
    if (trace < 0)
        trace = m_header.nTraces - 1;
    if (trace < 0 || trace >= int(m_pTraceHeaders.size()))
        return 0;
    // Ids start at 1 and go one above the largest in use, because 0 is the failure result. Records
    // with ids 2 and 5 give 6.
    uint32_t id = 1;
    for (const F4PictureRecord& r : m_pPictures)
        id = std::max(id, r.nId + 1);
    // New bytes start where the counted bytes end, so any uncounted tail of the blob is dropped
    // first.
    const size_t offset = std::min(m_nPictureBytes, m_hPictures.size());
    try {
        m_hPictures.resize(offset);
        m_hPictures.insert(m_hPictures.end(), bytes.begin(), bytes.end());
        m_pPictures.push_back(F4PictureRecord{id, clsid, uint32_t(offset)});
    } catch (const std::bad_alloc&) {
        // Cuts off bytes already appended when the record could not be added, so that blob and
        // records still agree.
        m_hPictures.resize(offset);
        return 0;
    }
    m_pTraceHeaders[size_t(trace)].nPictureId = id;
    m_nPictures = int(m_pPictures.size());
    if (m_header.nVersion < 2)
        m_header.nVersion = 2;
    m_nPictureBytes = m_hPictures.size();
    return id;
}

uint32_t CF4Profile::AddPictureFromFile(const std::string& path, int trace) {
    IImageCodec* codec = ImageCodec();
    CImage image;
    if (!codec || path.size() > 259 || !codec->LoadFile(path, image))
        return 0;
    return AddPicture(&image, trace);
}

std::unique_ptr<CImage> CF4Profile::GetPicture(uint32_t id, std::vector<uint8_t>* bytes) const {
    IImageCodec* codec = ImageCodec();
    size_t offset = 0, size = 0;
    if (!codec || m_nPictures == 0 || m_hPictures.empty() || !GetPictureBytes(id, offset, size))
        return nullptr;
    std::vector<uint8_t> copy(m_hPictures.begin() + offset, m_hPictures.begin() + offset + size);
    auto image = std::make_unique<CImage>();
    if (!codec->Decode(copy.data(), copy.size(), *image) || image->IsNull())
        return nullptr;
    // The caller's vector is filled only after a successful decode; on failure it keeps its old
    // contents.
    if (bytes)
        *bytes = std::move(copy);
    return image;
}

std::unique_ptr<CImage> CF4Profile::GetPictureThumbnail(uint32_t id, int cx, int cy) const {
    auto image = GetPicture(id);
    if (!image || cx <= 0 || cy <= 0)
        return nullptr;
    auto thumb = std::make_unique<CImage>();
    if (!ImageCodec()->Scale(*image, cx, cy, *thumb))
        return nullptr;
    return thumb;
}

bool SaveImageFile(const CImage& image, const Guid& encoder, int quality, const std::string& path) {
    constexpr unsigned kStrNotEncoded = 65600;
    std::vector<uint8_t> bytes;
    // Encoding comes before the file is opened, so a picture that cannot be encoded never touches
    // the target path.
    if (!ImageCodec() || !ImageCodec()->Encode(image, encoder, quality, bytes) || bytes.empty()) {
        ShowMessage(path + ": " + LoadString(kStrNotEncoded), "", MsgIcon::Error);
        return false;
    }
    CAtomicFile f;
    int err = 0;
    if (!f.Open(path, &err)) {
        ReportFileError(path, err);
        return false;
    }
    try {
        f.Write(bytes.data(), bytes.size());
    } catch (const CFileException& e) {
        f.Abort();
        e.ReportError();
        return false;
    }
    return f.Commit(); // tells the user itself
}

} // namespace dlv
