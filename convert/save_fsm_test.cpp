/*
 * Builds the expected FSM file byte by byte and compares it with what Save_FSM wrote, once for a
 * looped 16-bit signed stereo source and once for unlooped 8-bit unsigned mono.
 */
#include <gtest/gtest.h>

#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveFsm, GoldenHeader)
{
    struct Case {
        int coding, loop_mode;
        std::uint32_t size, begin, end;
        int type, mode;
    };
    // 16-bit stereo of 8 frames: 16 bytes mono, loop 8..24 halved to 4..12.
    const Case cases[] = {{c_16bit | c_stereo | c_signed, lm_loop, 16, 4, 12, 1, 8},
                          {0, 0, 8, 8, 24, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        TempDir tmp;
        Source src;
        make_source(src, tmp.path("in.raw"), c.coding, 8);
        WaveInfo w = src.file.wave(0);
        w.name = "Snare";
        w.loop_mode = static_cast<std::uint8_t>(c.loop_mode);
        w.loop_begin = 8;
        // For the 8-byte mono wave this lies past the end, so the expected end becomes min(24, 8)
        // = 8.
        w.loop_end = 24;
        w.volume = 48;
        src.file.add(w);
        // The edited copy was added behind the wave from make_source, so it has index 1.
        ASSERT_EQ(0, src.file.Save_FSM(tmp.path("out.fsm"), 1));
        Builder b;
        b.str("FSM").u8(0xFE).field(CopyName("Snare", 32), 32).u8(13).u8(10).u8(26);
        // The loop stays within the 8 bytes of the 8-bit wave.
        b.le32(c.size)
            .u8(0)
            .u8(48)
            .le32(c.begin)
            .le32(std::min(c.end, c.size))
            .u8(static_cast<std::uint32_t>(c.type));
        b.u8(static_cast<std::uint32_t>(c.mode));
        // The false argument asks for mono data. An 8-bit wave stores the upper byte of each
        // signed sample, so -256 (0xFF00) gives 0xFF.
        for (std::int16_t s : expect_stored(decode(src.data, c.coding), c.coding & c_stereo, false,
                                            c.coding & c_16bit)) {
            if (c.coding & c_16bit)
                b.le16(static_cast<std::uint16_t>(s));
            else
                b.u8(static_cast<std::uint16_t>(s) >> 8);
        }
        EXPECT_EQ(read_file(tmp.path("out.fsm")), b.data());
    }
}

}  // namespace
}  // namespace cnvt
