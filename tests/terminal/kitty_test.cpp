// kitty pictures: the chunks around the PNG, which must come back byte for
// byte.

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/picture.h"
#include "tests/terminal/png_payload.h"

namespace {

using png_payload::Noise;
using png_payload::Png;
using png_payload::Sample;
using png_payload::Samples;
using support::DecodeBase64;

// Every chunk asks for no reply: a terminal that acknowledges chunks
// without q=2 would otherwise answer each.
TEST(EncodeKitty, ChunksCarryThePngWithKeysOnTheFirstAndNoReplyOnEach)
{
    for (const Sample& sample : Samples) {
        SCOPED_TRACE(sample.why);
        const Framebuffer fb = Noise(sample.width, sample.height, sample.colours);
        const std::string out = EncodeKitty(fb);
        std::string payload;
        size_t chunks = 0;
        for (size_t at = 0; at < out.size(); ++chunks) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunks);
            ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "no APC G at " << at;
            const size_t semicolon = out.find(';', at);
            const size_t end = out.find("\x1b\\", at);
            ASSERT_NE(end, std::string::npos);
            ASSERT_LT(semicolon, end);
            const std::string keys = out.substr(at + 3, semicolon - at - 3);
            const std::string data = out.substr(semicolon + 1, end - semicolon - 1);
            const bool last = end + 2 == out.size();
            const std::string more = last ? "m=0" : "m=1";
            EXPECT_EQ(keys, chunks == 0 ? "a=T,f=100,q=2,C=1," + more : "q=2," + more);
            EXPECT_LE(data.size(), 4096u);
            EXPECT_FALSE(data.empty());
            if (!last) {
                EXPECT_EQ(data.size() % 4, 0u) << "only the last chunk may be short";
            }
            payload += data;
            at = end + 2;
        }
        if (sample.width > 100) {
            EXPECT_GT(chunks, 1u);
        }
        EXPECT_TRUE(payload.starts_with("iVBORw0KGgo")) << "the PNG signature";
        EXPECT_EQ(DecodeBase64(payload), Png(fb));
    }
}

// A payload of whole chunks still ends on a chunk that says it is the last
// (m=0); else the terminal waits for more and never shows the picture. One
// row of noise grows the PNG a byte or so a pixel, so some width gives it.
TEST(EncodeKitty, APayloadOfWholeChunksEndsOnTheLastOne)
{
    std::string out;
    for (int width = 3000; width < 7000 && out.empty(); ++width) {
        const Framebuffer fb = Noise(width, 1, 256);
        const size_t payload = (Png(fb).size() + 2) / 3 * 4;
        if (payload % 4096 == 0) out = EncodeKitty(fb);
    }
    ASSERT_FALSE(out.empty()) << "no width between 3000 and 7000 gives whole chunks";
    const size_t last = out.rfind("\x1b_G");
    EXPECT_EQ(out.compare(last, 11, "\x1b_Gq=2,m=0;"), 0) << out.substr(last, 11);
    EXPECT_EQ(out.find("m=0;"), out.rfind("m=0;")) << "m=0 before the last chunk";
}

}  // namespace
