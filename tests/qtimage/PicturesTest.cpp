/*
 * Checks how a profile stores camera pictures beside its traces and gives them back through the Qt
 * image codec. AddPicture encodes an image to JPEG, appends the bytes to one shared blob, records
 * offset and format in a picture table and writes the new id into a trace header; GetPicture goes
 * from the id back through table and blob to a decoded image. The codec is a process-wide setting
 * that must be installed before pictures are added or read. Damaged bytes, bad offsets, a missing
 * file and a missing codec must each end in an empty result or id 0.
 */
#include "F4Profile.h"
#include "ImageCodec.h"
#include "QtImageCodec.h"

#include "TestEnv.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

using namespace dlv;

namespace {

// Red grows with x, green with y and blue stays at 0x40, so pixel 0 is 0xFF000040. Pixels are laid
// out row by row.
CImage Gradient(int w, int h, const Guid& format) {
    CImage img;
    img.width = w;
    img.height = h;
    img.rawFormat = format;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.pixels.push_back(0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40);
    return img;
}

// Each test gets a fresh profile of ten traces. The codec is global, so TearDown removes it to
// keep one test from relying on another's.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        QtImageCodec::Install();
        ASSERT_TRUE(p.AllocTraces(10, 64, true));
    }
    void TearDown() override { SetImageCodec(nullptr); }
    CF4Profile p{false};
};

} // namespace

TEST_F(Pictures, AddedPicturesGetIdsOffsetsAndTheirTrace) {
    // Set back to 1 so that the rise to 2 below can only come from adding a picture.
    p.m_header.nVersion = 1;
    CImage png = Gradient(40, 30, ImageFormat::Png);
    ASSERT_EQ(p.AddPicture(&png, 3), 1u);
    EXPECT_EQ(p.m_header.nVersion, 2u);
    ASSERT_EQ(p.m_pPictures.size(), 1u);
    EXPECT_EQ(p.m_pPictures[0].nOffset, 0u);
    // The source is marked PNG, yet the table names the JPEG encoder: the stored format does not
    // follow the image's own.
    EXPECT_TRUE(p.m_pPictures[0].guidFormat == ImageEncoder::Jpeg);
    EXPECT_EQ(p.m_pTraceHeaders[3].nPictureId, 1u);
    const size_t first = p.m_nPictureBytes;
    ASSERT_GT(first, 0u);
    // The stored bytes are a JPEG.
    EXPECT_EQ(p.m_hPictures[0], 0xFF);
    EXPECT_EQ(p.m_hPictures[1], 0xD8);

    // Trace -1 stands for the last one, here trace 9 of ten.
    ASSERT_EQ(p.AddPicture(&png, -1), 2u);
    EXPECT_EQ(p.m_pPictures[1].nOffset, first);
    EXPECT_EQ(p.m_pTraceHeaders[9].nPictureId, 2u);

    auto img = p.GetPicture(2);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 40);
    EXPECT_EQ(img->height, 30);
    EXPECT_TRUE(img->rawFormat == ImageFormat::Jpeg);
    EXPECT_FALSE(p.GetPicture(7));

    auto thumb = p.GetPictureThumbnail(1, 8, 6);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 8);
    EXPECT_EQ(thumb->height, 6);

    // Removing picture 1 must not renumber picture 2, because trace headers refer to pictures by
    // id.
    EXPECT_EQ(p.DeletePicture(1), 1);
    ASSERT_TRUE(p.GetPicture(2));
    EXPECT_EQ(p.m_pPictures[0].nOffset, 0u);
}

TEST_F(Pictures, UndecodableBytesGiveNoImage) {
    CImage png = Gradient(4, 4, ImageFormat::Png);
    ASSERT_EQ(p.AddPicture(&png, 0), 1u);
    // Only the bytes change; table entry, offset and size stay valid, so the lookup succeeds and
    // the decoder is what fails.
    std::fill(p.m_hPictures.begin(), p.m_hPictures.end(), uint8_t(0x5A));
    EXPECT_FALSE(p.GetPicture(1));
    EXPECT_FALSE(p.GetPictureThumbnail(1, 8, 8));
    // Offsets beyond the blob do not read past it.
    p.m_pPictures[0].nOffset = 1u << 30;
    EXPECT_FALSE(p.GetPicture(1));
}

TEST_F(Pictures, WithoutACodecNothingIsAdded) {
    // Undoes the install made by SetUp.
    SetImageCodec(nullptr);
    CImage png = Gradient(4, 4, ImageFormat::Png);
    EXPECT_EQ(p.AddPicture(&png, 0), 0u);
    EXPECT_TRUE(test::Messages().Contains("Failed to get image/jpeg encoder"));
    EXPECT_EQ(GetEncoderClsid(ImageFormat::Jpeg, nullptr), -1);
}

TEST_F(Pictures, FromFileAndEveryEncoderRoundTrips) {
    std::string path = test::TestPath("shot.png");
    ASSERT_TRUE(QtImageCodec::ToQImage(Gradient(16, 12, {})).save(QString::fromStdString(path), "PNG"));
    EXPECT_EQ(p.AddPictureFromFile(path, 5), 1u);
    EXPECT_EQ(p.AddPictureFromFile(test::TestPath("none.png"), 5), 0u);

    QtImageCodec codec;
    for (const Guid& enc : {ImageEncoder::Bmp, ImageEncoder::Jpeg, ImageEncoder::Gif, ImageEncoder::Png}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(codec.Encode(Gradient(16, 12, {}), enc, 90, bytes));
        CImage back;
        ASSERT_TRUE(codec.Decode(bytes.data(), bytes.size(), back));
        EXPECT_EQ(back.width, 16);
        EXPECT_EQ(back.height, 12);
        // A flat corner colour survives every format within a few levels.
        uint32_t c = back.pixels[0];
        // JPEG is lossy and GIF is limited to a palette, so an exact match cannot be asked of
        // every format.
        EXPECT_NEAR(int(c & 0xFF), 0x40, 8);
    }
    // Encoder positions count from zero; GIF is third in the order used by the loop above.
    EXPECT_EQ(GetEncoderClsid(ImageFormat::Gif, nullptr), 2);
}

int main(int argc, char** argv) {
    // Test discovery runs the binary outside CTest's environment too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable has to be set before it.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
