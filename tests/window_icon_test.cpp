/*
 * Checks the program's icon at three stages: the raw bytes of the ICO, the pictures Qt decodes
 * from the embedded data, and the icon a running window carries. The header test reads the bytes
 * without Qt, so a wrong field shows up by name and not just as a failed decode. The decoding
 * tests share one check of the artwork, which scales its sample points to the size of the picture.
 * The window test takes the decoded ICO as its reference for the 32 px picture.
 */
#include "resources/icon_data.h"
#include "window_fixture.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdint>
#include <iterator>

namespace {

// Goes from the last byte to the first, so the highest one is shifted furthest. At offset 14 the
// bytes A8 10 00 00 give 0, 0, 0x10 and then 0x10A8, which is 4264. A size above 4 would push
// bytes out of the result.
std::uint32_t little_endian(std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = value << 8 | resources::icon_data[offset + i];
    }
    return value;
}

TEST(WindowIcon, HeaderFieldsFollowTheIcoLayout) {
    struct Field {
        std::size_t offset, size;
        std::uint32_t value;
        const char* name;
    };
    // The sizes hang together: 22 is the 6-byte file header and one 16-byte entry; 4224 is 32 * 32
    // * 4 bytes of colour and a 128-byte mask; 4264 adds the 40-byte bitmap header. The bitmap
    // height is 64 because it counts the mask's 32 rows too.
    const Field fields[] = {
        {0, 2, 0, "reserved"},
        {2, 2, 1, "resource type"},
        {4, 2, 1, "number of images"},
        {6, 1, 32, "width"},
        {7, 1, 32, "height"},
        {8, 1, 0, "palette colours"},
        {9, 1, 0, "reserved"},
        {10, 2, 1, "colour planes"},
        {12, 2, 32, "bits per pixel"},
        {14, 4, 4264, "image data size"},
        {18, 4, 22, "image data offset"},
        {22, 4, 40, "bitmap header size"},
        {26, 4, 32, "bitmap width"},
        {30, 4, 64, "bitmap height, image and mask"},
        {34, 2, 1, "bitmap planes"},
        {36, 2, 32, "bitmap bits per pixel"},
        {38, 4, 0, "compression"},
        {42, 4, 4224, "bitmap image size"},
        {46, 4, 0, "horizontal resolution"},
        {50, 4, 0, "vertical resolution"},
        {54, 4, 0, "colours used"},
        {58, 4, 0, "important colours"},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(little_endian(f.offset, f.size), f.value) << f.name;
    }
    // The mask follows the pixels, at 22 + 40 + 4096 = 4158, with one bit per pixel. All zero, it
    // hides nothing and leaves transparency to the alpha channel.
    for (std::size_t mask = 4158; mask < resources::icon_data.size(); ++mask) {
        ASSERT_EQ(resources::icon_data[mask], 0) << "mask byte " << mask;
    }
}

// The artwork at any size: a light blue tile with transparent corners and opaque sheets.
void expect_the_artwork(const QImage& image) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.hasAlphaChannel());
    // Serves for both axes, so the picture is taken to be square.
    const int last = image.width() - 1;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)}) {
        EXPECT_LE(qAlpha(image.pixel(corner)), 2)
            << corner.x() << "," << corner.y();  // the blur's edge
    }
    // Points are given on a 32 by 32 grid: (3, 16) is pixel (24, 128) in a 256 px picture.
    const auto at = [&](int x32, int y32) {
        return image.pixel(x32 * image.width() / 32, y32 * image.height() / 32);
    };
    EXPECT_EQ(qAlpha(at(16, 16)), 255);
    EXPECT_EQ(qAlpha(at(3, 16)), 255);
    const QRgb tile = at(3, 16);  // light blue beside the sheets
    EXPECT_NEAR(qRed(tile), 191, 8);
    EXPECT_NEAR(qGreen(tile), 213, 8);
    EXPECT_NEAR(qBlue(tile), 240, 8);
}

TEST(WindowIcon, DecodesToA32PixelTileWithAlpha) {
    QImage image;
    ASSERT_TRUE(image.loadFromData(resources::icon_data.data(),
                                   static_cast<int>(resources::icon_data.size()), "ICO"));
    EXPECT_EQ(image.size(), QSize(32, 32));
    expect_the_artwork(image);
}

TEST(WindowIcon, LargerRenderingsShowTheSameArtwork) {
    const int sizes[] = {64, 128, 256};
    // Stops before the loop if the counts differ, as both lists are indexed by the same i,
    // smallest picture first.
    ASSERT_EQ(std::size(sizes), resources::icon_renderings.size());
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        QImage image;
        const auto rendering = resources::icon_renderings[i];
        ASSERT_TRUE(
            image.loadFromData(rendering.data(), static_cast<int>(rendering.size()), "PNG"));
        EXPECT_EQ(image.size(), QSize(sizes[i], sizes[i]));
        expect_the_artwork(image);
    }
}

// The 32 px picture comes with the window, the larger ones once it has been painted; the pixels
// are the ICO's as Qt's own reader decodes them.
TEST_F(MainWindow, CarriesTheIconAndMakesItTheDefault) {
    ASSERT_FALSE(root->windowIcon().isNull());
    QImage ico;
    ASSERT_TRUE(ico.loadFromData(resources::icon_data.data(),
                                 static_cast<int>(resources::icon_data.size()), "ICO"));
    // Both sides go to one format first, so that the comparison is of pixels and not of how each
    // image stores them.
    EXPECT_EQ(root->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32),
              ico.convertToFormat(QImage::Format_ARGB32));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    const QList<QSize> sizes = {QSize(32, 32), QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    // Runs the event loop until the sizes match or the wait times out. The default icon is
    // compared only after this, since adding pictures to an icon changes its cache key.
    QTRY_COMPARE(root->windowIcon().availableSizes(), sizes);
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), root->windowIcon().cacheKey());
}

}  // namespace
