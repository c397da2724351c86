// The link control: a click hands the link to the opener and marks it
// visited; a failing opener gives the warning with its reason.
#include "HyperLink.h"
#include "TestEnv.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Replaces the class-wide opener for its lifetime with one that notes the URL and returns a chosen
// code, so a click starts no real program.
struct Recorder {
    std::vector<QUrl> opened;
    // 42 counts as a successful opening; the codes in the failure test, 0 to 32, do not.
    int result = 42;
    // Initialised before the constructor body runs, so it holds the former opener and not the
    // lambda.
    decltype(CHyperLink::s_opener) saved = CHyperLink::s_opener;
    Recorder() {
        // The lambda keeps this pointer, so a Recorder has to stay where it was built until its
        // destructor restores the opener.
        CHyperLink::s_opener = [this](const QUrl& u) {
            opened.push_back(u);
            return result;
        };
    }
    ~Recorder() { CHyperLink::s_opener = saved; }
};

} // namespace

TEST(HyperLink, ClickOpensTheLinkAndMarksItVisited) {
    Recorder rec;
    CHyperLink link("info@quarrimet.example", "mailto:info@quarrimet.example");
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
    EXPECT_EQ(link.toolTip(), "mailto:info@quarrimet.example");
    EXPECT_EQ(link.TextColour(), QColor(0, 0, 238));
    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
    ASSERT_EQ(rec.opened.size(), 1u);
    EXPECT_EQ(rec.opened[0], QUrl("mailto:info@quarrimet.example"));
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.TextColour(), QColor(85, 26, 139));
    EXPECT_TRUE(Messages().messages.empty());
    // An empty link takes the text.
    CHyperLink bare("https://quarrimet.example/");
    EXPECT_EQ(bare.GetLink(), "https://quarrimet.example/");
}

// Known codes give their own text, and 7, which has none, shows its number. 32 is still a failure.
TEST(HyperLink, AFailedOpenWarnsWithTheReason) {
    Recorder rec;
    CHyperLink link("site", "https://quarrimet.example/");
    const struct {
        int code;
        const char* reason;
    } cases[] = {
        {26, "A sharing violation occurred. "},
        {31, "There is no application associated\nwith the given filename extension."},
        {0, "The operating system is out\nof memory or resources."},
        {32, "The specified dynamic-link library was not found."},
        {7, "Unknown Error (7) occurred."},
    };
    for (const auto& c : cases) {
        // The message list is shared and outlives a pass, so without clearing it the count of one
        // would fail from the second code on.
        Messages().Clear();
        rec.result = c.code;
        link.Follow();
        ASSERT_EQ(Messages().messages.size(), 1u) << c.code;
        EXPECT_EQ(Messages().messages[0].text, std::string("Unable to open hyperlink:\n\n") + c.reason);
        EXPECT_EQ(Messages().messages[0].icon, MsgIcon::Warning);
        EXPECT_FALSE(link.Visited());
    }
    EXPECT_EQ(rec.opened.size(), 5u) << "one opening per click, no second try";
}

TEST(HyperLink, UnderlineFollowsTheModeAndTheMouse) {
    CHyperLink link("site", "https://quarrimet.example/");
    EXPECT_FALSE(link.font().underline());
    // The event is sent directly, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.TextColour(), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.font().underline());
    link.SetUnderlineMode(1);
    EXPECT_TRUE(link.font().underline());
    // In the default mode this same event took the underline away; in mode 1 it must not.
    QApplication::sendEvent(&link, &leave);
    EXPECT_TRUE(link.font().underline()) << "always underlined";
}
