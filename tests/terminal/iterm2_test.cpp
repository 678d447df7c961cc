// iTerm2 pictures: the inline file around the PNG, which must come back
// byte for byte.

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

TEST(EncodeIterm2, CarriesThePngWithItsSize)
{
    for (const Sample& sample : Samples) {
        SCOPED_TRACE(sample.why);
        const Framebuffer fb = Noise(sample.width, sample.height, sample.colours);
        const std::string png = Png(fb);
        const std::string out = EncodeIterm2(fb);
        const std::string head = "\x1b]1337;File=inline=1;size=" + std::to_string(png.size()) +
                                 ";width=" + std::to_string(sample.width) +
                                 "px;height=" + std::to_string(sample.height) +
                                 "px;preserveAspectRatio=1:";
        ASSERT_TRUE(out.starts_with(head)) << out.substr(0, 120);
        ASSERT_TRUE(out.ends_with("\a"));
        const std::string payload = out.substr(head.size(), out.size() - head.size() - 1);
        EXPECT_TRUE(payload.starts_with("iVBORw0KGgo")) << "the PNG signature";
        EXPECT_EQ(DecodeBase64(payload), png);
    }
}

}  // namespace
