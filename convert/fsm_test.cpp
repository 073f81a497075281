// Farandole Composer samples, built from their 55-byte header layout.
#include "convert/fsm.h"
#include "convert/formats.h"
#include "convert/reader_test_util.h"

namespace cnvt::test {
namespace {

// Builds one sample file. A declared of 0xFFFFFFFF stands for the real size of data; another value
// lets the header claim more or less than is there, and 0xFFFFFFFF itself cannot be written this
// way.
Bytes fsm(const std::string& name, const Bytes& data, int type, int loop_mode,
          std::uint32_t loop_start, std::uint32_t loop_end, std::uint32_t declared = 0xFFFFFFFF)
{
    Builder b;
    b.str("FSM").u8(0xFE).field(name, 32).u8(13).u8(10).u8(26);
    b.le32(declared != 0xFFFFFFFF ? declared : data.size())
        .u8(0)
        .u8(48)
        .le32(loop_start)
        .le32(loop_end);
    b.u8(type).u8(loop_mode).bytes(data);
    return b.data();
}

TEST(Fsm, HeaderFieldsAndData)
{
    TempDir tmp;
    const Bytes data = pattern_bytes(333, 9);
    struct Case {
        int type, mode;
        std::uint8_t coding, loop;
    };
    for (const Case c : {Case{0, 0, c_signed, 0}, Case{0, 8, c_signed, lm_loop},
                         Case{1, 8, c_signed | c_16bit, lm_loop}}) {
        // Gives 0, 8 and 18 for the three cases.
        SCOPED_TRACE(c.type * 10 + c.mode);
        write_file(tmp.path("a.fsm"), fsm("Kick", data, c.type, c.mode, 3, 300));
        ASSERT_EQ(DetectType(tmp.path("a.fsm")), ft_fsm);
        FSMFile f;
        ASSERT_EQ(f.Open(tmp.path("a.fsm")), 0);
        const WaveInfo& w = f.wave(0);
        EXPECT_EQ(w.name, "Kick");
        EXPECT_EQ(w.offset, 55u);
        EXPECT_EQ(w.size, c.type ? 332u : 333u);  // whole 16-bit samples
        EXPECT_EQ(w.coding, c.coding);
        EXPECT_EQ(w.loop_mode, c.loop);
        // Also holds for the case with mode 0: the loop points are read even when the loop is off.
        EXPECT_EQ(w.loop_begin, 3u);
        EXPECT_EQ(w.loop_end, 300u);
        EXPECT_EQ(w.volume, 48);
        ASSERT_EQ(f.Save_PCM(tmp.path("o.raw"), 0, w.coding), 0);
        // Saving in the wave's own coding must give back the stored bytes; for 16 bits the odd
        // 333rd is dropped.
        EXPECT_TRUE(read_file(tmp.path("o.raw")) ==
                    Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(w.size)));
    }
}

TEST(Fsm, EveryPrefix)
{
    const Bytes file = fsm("p", pattern_bytes(500), 1, 8, 2, 400);
    check_every_prefix(
        file, [] { return std::make_unique<FSMFile>(); }, true);
    // The first 55 bytes are the whole header.
    check_spoiled(
        file, [] { return std::make_unique<FSMFile>(); }, true, 0, 55);
}

}  // namespace
}  // namespace cnvt::test
