#include "window/clipboard_data.h"

#include "allocation_faults.h"
#include "core/character_sets.h"

#include <QGuiApplication>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

namespace {

using window::ClipboardData;
using window::TextModel;

std::u32string cycled(std::u32string_view table, std::size_t count) {
    std::u32string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        text += table[(i * 7 + i / 3) % table.size()];
    }
    return text;
}

QByteArray qt_utf8(std::u32string_view text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
}

// Every type offered gives the same bytes as Qt's own encoder, short ranges and long ones,
// narrow and widened models, whole contents and parts.
TEST(ClipboardData, OffersTheRangeAsUtf8UnderEveryType) {
    struct Case {
        const char* name;
        std::u32string text;
        std::size_t start;
        std::size_t end;
    };
    const std::u32string long_ru = cycled(core::characters_ru_plus, 300'000);
    std::u32string with_emoji = cycled(core::characters_en_plus, 200'000);
    with_emoji.insert(70'000, U"😀e\u0301");
    const Case cases[] = {
        {"empty", U"", 0, 0},
        {"short Russian", U"Привет, мир!\n\t", 0, 14},
        {"part of a short text", U"абвгд", 1, 4},
        {"long narrow whole", long_ru, 0, long_ru.size()},
        {"long narrow middle", long_ru, 12'345, 250'001},
        {"long widened, astral and combining", with_emoji, 3, with_emoji.size() - 3},
        {"range past the end", U"abc", 1, 99},
    };
    for (const Case& c : cases) {
        TextModel model;
        model.assign(c.text);
        const std::size_t end = std::min(c.end, c.text.size());
        const QByteArray expected =
            qt_utf8(std::u32string_view(c.text).substr(c.start, end - c.start));
        const ClipboardData data(model, c.start, c.end);
        EXPECT_TRUE(data.hasText()) << c.name;
        EXPECT_TRUE(data.formats().contains(QStringLiteral("text/plain"))) << c.name;
        EXPECT_TRUE(data.formats().contains(QStringLiteral("text/plain;charset=utf-8"))) << c.name;
        // Asked twice and by each type: every answer is the whole range.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(data.data(QStringLiteral("text/plain;charset=utf-8")), expected) << c.name;
            EXPECT_EQ(data.data(QStringLiteral("text/plain")), expected) << c.name;
            EXPECT_EQ(data.text(), QString::fromUtf8(expected)) << c.name;
        }
        EXPECT_TRUE(data.data(QStringLiteral("text/html")).isEmpty()) << c.name;
    }
}

// The copy is the content at the time of the copy, whatever happens to the model afterwards.
TEST(ClipboardData, KeepsTheTextAsItWasWhenCopied) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{200'000}}) {
        const std::u32string text = cycled(core::characters_ru, size);
        auto model = std::make_unique<TextModel>();
        model->assign(text);
        const ClipboardData data(*model, 1, size);
        model->insert(0, U"X");
        model->remove(size / 2, 10);
        model.reset();
        EXPECT_EQ(data.data(QStringLiteral("text/plain")), qt_utf8(text.substr(1))) << size;
    }
}

// Live data reads the model as it stands until frozen; from then on it keeps that text.
TEST(ClipboardData, LiveRangeReadsTheModelUntilFrozen) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{200'000}}) {
        const std::u32string text = cycled(core::characters_en, size);
        auto model = std::make_unique<TextModel>();
        model->assign(text);
        std::unique_ptr<ClipboardData> data(ClipboardData::live(*model, 10, size - 10));
        model->remove(0, 1);
        model->insert(0, U"Я");
        std::u32string seen = text;
        seen[0] = U'Я';
        const QByteArray expected = qt_utf8(seen.substr(10, size - 20));
        data->freeze();
        model->insert(5, U"more text");
        model.reset();
        EXPECT_EQ(data->data(QStringLiteral("text/plain;charset=utf-8")), expected) << size;
    }
}

// Out of memory, a request is refused (no type, no data), never answered with an empty text; a
// freeze leaves the data live as it was; once memory is back, the text comes whole. Only a
// widened model's conversion takes blocks from operator new, which the faults fail.
TEST(ClipboardData, RefusesWhatItCannotConvert) {
    std::u32string text = cycled(core::characters_ru_plus, 300'000);
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) {
        text[c - 0x4E00] = c;  // more characters than a table holds
    }
    TextModel model;
    model.assign(text);
    ASSERT_FALSE(model.is_narrow());
    std::unique_ptr<ClipboardData> data(ClipboardData::live(model, 5, text.size()));
    const QString type = QStringLiteral("text/plain;charset=utf-8");
    {
        AllocationFaults faults(1 << 16);
        if (QGuiApplication::platformName() == u"xcb") {
            EXPECT_FALSE(data->hasFormat(type));
        }
        EXPECT_TRUE(data->data(type).isEmpty());
        EXPECT_THROW(data->freeze(), std::bad_alloc);
        EXPECT_TRUE(faults.failed());
    }
    model.remove(0, 1);
    text.erase(0, 1);
    EXPECT_TRUE(data->hasFormat(type)) << "still live";
    EXPECT_EQ(data->data(type), qt_utf8(std::u32string_view(text).substr(5)));
    data->forget();
    EXPECT_FALSE(data->hasFormat(type));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("text/plain")));
}

}  // namespace
