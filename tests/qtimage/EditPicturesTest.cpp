// Pictures stay with their traces through the edits, and appended profiles
// bring theirs along re-encoded. Each picture's size tells which it is.
#include "F4Profile.h"
#include "ImageCodec.h"
#include "QtImageCodec.h"

#include "TestEnv.h"

#include <map>
#include <utility>

using namespace dlv;

namespace {

CImage Flat(int w, int h) {
    CImage img;
    img.width = w;
    img.height = h;
    img.rawFormat = ImageFormat::Png;
    img.pixels.assign(size_t(w) * size_t(h), 0xFF3060C0u);
    return img;
}

using Size = std::pair<int, int>;

// nX holds the trace's tag; tags with a picture map to its size.
void ExpectPicturesFollowTags(const CF4Profile& p, const std::map<int, Size>& sizes) {
    for (int t = 0; t < p.m_header.nTraces; ++t) {
        const F4TraceHeader& h = p.m_pTraceHeaders[size_t(t)];
        auto it = sizes.find(h.nX);
        if (it == sizes.end()) {
            EXPECT_EQ(h.nPictureId, 0u) << "trace " << t;
            continue;
        }
        auto img = p.GetPicture(h.nPictureId);
        ASSERT_TRUE(img) << "trace " << t << " picture " << h.nPictureId;
        EXPECT_EQ(Size(img->width, img->height), it->second) << "trace " << t;
    }
}

class EditPictures : public ::testing::Test {
protected:
    void SetUp() override { QtImageCodec::Install(); }
    void TearDown() override { SetImageCodec(nullptr); }

    // traces tagged base.., pictures on the given tags.
    void Fill(CF4Profile& p, int traces, int base, const std::map<int, Size>& pictures) {
        ASSERT_TRUE(p.AllocTraces(traces, 32, true));
        for (int t = 0; t < traces; ++t) {
            p.m_pTraceHeaders[size_t(t)].nX = base + t;
            p.m_pTraceHeaders[size_t(t)].nPosition = 10 * t;
        }
        for (const auto& [tag, size] : pictures) {
            CImage img = Flat(size.first, size.second);
            ASSERT_NE(p.AddPicture(&img, tag - base), 0u);
        }
    }
};

} // namespace

TEST_F(EditPictures, ReshapingEditsKeepEachPictureOnItsTrace) {
    CF4Profile p(false);
    const std::map<int, Size> sizes = {{1, {10, 8}}, {3, {20, 6}}, {6, {7, 7}}};
    Fill(p, 8, 0, sizes);
    ASSERT_TRUE(p.Reverse());
    ExpectPicturesFollowTags(p, sizes);
    ASSERT_TRUE(p.DuplicateTrace(1)); // tag 6: two traces show its picture
    ExpectPicturesFollowTags(p, sizes);
    ASSERT_TRUE(p.DeleteTraces(0, 1));
    ExpectPicturesFollowTags(p, sizes);
    ASSERT_TRUE(p.CropLeft(1));
    ExpectPicturesFollowTags(p, sizes);
    ASSERT_TRUE(p.CropRight(4));
    ExpectPicturesFollowTags(p, sizes);
}

TEST_F(EditPictures, AppendAddsTheOtherProfilesPictures) {
    CF4Profile p(false);
    Fill(p, 3, 0, {{1, {10, 8}}});
    CF4Profile other(true);
    Fill(other, 4, 10, {{10, {12, 4}}, {12, {5, 9}}, {13, {6, 6}}});
    // Picture 3 of the other profile cannot be decoded: its trace gets none.
    size_t off = 0, size = 0;
    ASSERT_TRUE(other.GetPictureBytes(3, off, size));
    std::fill(other.m_hPictures.begin() + long(off), other.m_hPictures.begin() + long(off + size), uint8_t(0x5A));

    ASSERT_EQ(p.Append(other), 7);
    EXPECT_EQ(p.m_nPictures, 3);
    const std::map<int, Size> sizes = {{1, {10, 8}}, {10, {12, 4}}, {12, {5, 9}}};
    ExpectPicturesFollowTags(p, sizes);
    // Ids are this profile's own, not the other's.
    EXPECT_EQ(p.m_pTraceHeaders[3].nPictureId, 2u);
    EXPECT_EQ(p.m_pTraceHeaders[5].nPictureId, 3u);

    // Appending a profile to itself duplicates its pictures too.
    ASSERT_EQ(p.Append(p), 14);
    EXPECT_EQ(p.m_nPictures, 6);
    ExpectPicturesFollowTags(p, sizes);

    // And the result survives a native file.
    const std::string path = test::TestPath("edited.gpr2");
    ASSERT_TRUE(p.SaveFile(path));
    CF4Profile back(false);
    ASSERT_TRUE(back.LoadFile(path));
    ExpectPicturesFollowTags(back, sizes);
}
