/*
 * Saves one six-frame wave per coding with its loop set in source bytes, then compares the whole
 * file with a record built by hand, whose length and loop count samples.
 */
#include <gtest/gtest.h>

#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveSdx, GoldenRecord)
{
    struct Case {
        int coding, loop_mode, bits, type;
        std::uint32_t length, begin, end;
    };
    const Case cases[] = {{c_16bit | c_signed, lm_loop | lm_bidi, 16, 1, 6, 2, 5},
                          {c_stereo, lm_loop, 8, 0, 6, 2, 5},
                          {0, 0, 8, 0x7F, 6, 4, 6}};  // the loop stays within the wave
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c.coding, 6, 30000);
        WaveInfo w = src.file.wave(0);
        w.name = "Pad";
        w.loop_mode = static_cast<std::uint8_t>(c.loop_mode);
        const std::uint64_t frame =
            ((c.coding & c_16bit) ? 2 : 1) * ((c.coding & c_stereo) ? 2 : 1);
        // Loop positions count source bytes, hence the factor: 8-bit stereo frames take 2 bytes,
        // so frames 2 and 5 become bytes 4 and 10. The last case asks for frame 10 of 6, which the
        // writer must cut to 6.
        w.loop_begin = (c.loop_mode ? 2 : 4) * frame;
        w.loop_end = (c.loop_mode ? 5 : 10) * frame;
        // make_source has already added wave 0, so this changed copy is wave 1, the one saved.
        src.file.add(w);
        ASSERT_EQ(0, src.file.Save_SDX(tmp.path("out.sdx"), 1));
        Builder b;
        b.str("SDX:").str("Pad").u8(0x1A).u8(1).u8(39).str(kCredit);
        b.zeros(4)
            .u8(static_cast<std::uint32_t>(c.bits))
            .le32(30000)
            .le32(c.length)
            .le32(c.begin)
            .le32(c.end);
        b.u8(static_cast<std::uint32_t>(c.type)).u8(1);
        for (std::int16_t s : expect_stored(decode(src.data, c.coding), c.coding & c_stereo, false,
                                            c.coding & c_16bit)) {
            const std::uint16_t u = static_cast<std::uint16_t>(s) ^ 0x8000;  // unsigned
            if (c.coding & c_16bit)
                b.le16(u);
            else
                b.u8(u >> 8);
        }
        EXPECT_EQ(read_file(tmp.path("out.sdx")), b.data());
    }
}

}  // namespace
}  // namespace cnvt
