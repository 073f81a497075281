// Error 12 at exactly the size limits of each format: the wave one byte (or sample) past the
// limit is refused, nothing is left behind and a file of that name stays as it was; the wave at
// the limit passes the check.
#include <gtest/gtest.h>

#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

struct Limit {
    const char* name;
    Writer save;
    int coding;
    std::uint64_t size;  // wave size in bytes
    std::uint32_t rate;
    int want;  // 12 past the limit; at the limit 0, or 6 where the test has no data
};

void check_limit(const Limit& c, bool real_data)
{
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size) + " rate " +
                 std::to_string(c.rate));
    TempDir tmp;
    const std::string in = tmp.path("in.raw");
    WaveSource src;
    // Sizes of gigabytes are not backed by data: the check comes before any sample is read.
    write_file(in, real_data ? pattern_bytes(static_cast<std::size_t>(c.size)) : Bytes(16, 0));
    ASSERT_EQ(0, src.Open(in));
    WaveInfo w;
    w.name = "Tone";
    w.size = c.size;
    w.rate = c.rate;
    w.coding = static_cast<std::uint8_t>(c.coding);
    src.add(w);
    const std::string out = tmp.path("out.bin");
    write_file(out, Bytes{'k', 'e', 'e', 'p'});
    const int r = (src.*c.save)(out, 0);
    EXPECT_EQ(r, c.want);
    if (r != 0) {
        EXPECT_EQ(read_file(out), (Bytes{'k', 'e', 'e', 'p'}));
        EXPECT_EQ(files_in(tmp.dir()), (std::vector<std::string>{"in.raw", "out.bin"}));
    }
}

TEST(SaveLimits, SmallLimitsEndToEnd)
{
    const Limit cases[] = {
        // Patch waves: at most 262142 bytes, counted after stereo waves are made mono.
        {"pat", &CNVTFile::Save_PAT, 0, 262142, 22050, 0},
        {"pat", &CNVTFile::Save_PAT, 0, 262143, 22050, 12},
        {"pat", &CNVTFile::Save_PAT, c_16bit | c_stereo, 524284, 22050, 0},
        {"pat", &CNVTFile::Save_PAT, c_16bit | c_stereo, 524288, 22050, 12},
        {"pat", &CNVTFile::Save_PAT, 0, 1000, 65535, 0},
        {"pat", &CNVTFile::Save_PAT, 0, 1000, 65536, 12},  // a 16-bit rate field
        // Scream Tracker instruments: less than 64 KB.
        {"s3i", &CNVTFile::Save_S3I, c_16bit, 65534, 8363, 0},
        {"s3i", &CNVTFile::Save_S3I, 0, 65535, 8363, 0},
        {"s3i", &CNVTFile::Save_S3I, 0, 65536, 8363, 12},
        // Sample dumps: lengths and the period in three 7-bit groups.
        {"sds", &CNVTFile::Save_SDS, 0, 0x1FFFFF, 22050, 0},
        {"sds", &CNVTFile::Save_SDS, 0, 0x200000, 22050, 12},
        {"sds", &CNVTFile::Save_SDS, c_16bit, 2 * 0x1FFFFF, 22050, 0},
        {"sds", &CNVTFile::Save_SDS, c_16bit, 2 * 0x200000, 22050, 12},
        {"sds", &CNVTFile::Save_SDS, 0, 100, 477, 0},  // period 2096436 ns
        {"sds", &CNVTFile::Save_SDS, 0, 100, 476, 12},
        {"sds", &CNVTFile::Save_SDS, 0, 100, 0, 12},
        {"voc", &CNVTFile::Save_VOC, 0, 100, 0, 12},
        // nAvgBytesPerSec = rate * 4 for 16-bit stereo, in 32 bits.
        {"wav", &CNVTFile::Save_WAV, c_16bit | c_stereo, 100, 1073741823, 0},
        {"wav", &CNVTFile::Save_WAV, c_16bit | c_stereo, 100, 1073741824, 12},
        {"iff", &CNVTFile::Save_IFF, 0, 100, 65535, 0},
        {"iff", &CNVTFile::Save_IFF, 0, 100, 65536, 12},
    };
    for (const Limit& c : cases) check_limit(c, true);
}

TEST(SaveLimits, ThirtyTwoBitSizes)
{
    // The wave is named "Tone" (4 bytes) and 8-bit mono, so its data size is its byte count.
    const Limit cases[] = {
        // RIFF size = data (even) + 4 + 40 + 64.
        {"wav", &CNVTFile::Save_WAV, 0, 4294967186u, 8000, 6},
        {"wav", &CNVTFile::Save_WAV, 0, 4294967187u, 8000, 12},
        // FORM size = data (even) + 4 + 188.
        {"aif", &CNVTFile::Save_AIFF, 0, 4294967102u, 8000, 6},
        {"aif", &CNVTFile::Save_AIFF, 0, 4294967103u, 8000, 12},
        // FORM size = data (even) + 4 + 112.
        {"iff", &CNVTFile::Save_IFF, 0, 4294967178u, 8000, 6},
        {"iff", &CNVTFile::Save_IFF, 0, 4294967179u, 8000, 12},
        // 0xFFFFFFFF means an unknown size.
        {"au", &CNVTFile::Save_AU, 0, 4294967294u, 8000, 6},
        {"au", &CNVTFile::Save_AU, 0, 4294967295u, 8000, 12},
        {"sdx", &CNVTFile::Save_SDX, 0, 4294967295u, 8000, 6},
        {"sdx", &CNVTFile::Save_SDX, 0, 4294967296u, 8000, 12},
        {"smp", &CNVTFile::Save_SMP, 0, 4294967295u, 8000, 6},
        {"smp", &CNVTFile::Save_SMP, 0, 4294967296u, 8000, 12},
        {"uwf", &CNVTFile::Save_UWF, 0, 4294967295u, 8000, 6},
        {"uwf", &CNVTFile::Save_UWF, 0, 4294967296u, 8000, 12},
        {"fsm", &CNVTFile::Save_FSM, 0, 4294967295u, 8000, 6},
        {"fsm", &CNVTFile::Save_FSM, 0, 4294967296u, 8000, 12},
        // Stereo halves what a mono format stores.
        {"uwf", &CNVTFile::Save_UWF, c_stereo, 2 * 4294967295u, 8000, 6},
        {"uwf", &CNVTFile::Save_UWF, c_stereo, 2 * 4294967296u, 8000, 12},
    };
    for (const Limit& c : cases) check_limit(c, false);
}

// A failed write (a full device) is error 7 and leaves no partial file; the cases above cover a
// refused wave, this one a failing output.
TEST(SaveLimits, WriteFailuresAreReported)
{
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_signed, 100000);
    const Writer writers[] = {&CNVTFile::Save_WAV, &CNVTFile::Save_AIFF, &CNVTFile::Save_SDS,
                              &CNVTFile::Save_SMP, &CNVTFile::Save_VOC};
    for (Writer save : writers) EXPECT_EQ(e_write, (src.file.*save)("/dev/full", 0));
    // A folder in the file's place cannot be created.
    std::filesystem::create_directory(tmp.path("dir.wav"));
    EXPECT_EQ(e_open, src.file.Save_WAV(tmp.path("dir.wav"), 0));
    EXPECT_EQ(e_open, src.file.Save_WAV(tmp.path("no/such/folder.wav"), 0));
    EXPECT_EQ(e_undefined, src.file.Save_WAV(tmp.path("x.wav"), 1));
    EXPECT_EQ(e_undefined, src.file.Save_PAT(tmp.path("x.pat"), -2));
    src.file.Close();
    EXPECT_EQ(e_not_open, src.file.Save_WAV(tmp.path("x.wav"), 0));
    EXPECT_EQ(files_in(tmp.dir()), (std::vector<std::string>{"dir.wav", "in.raw"}));
}

}  // namespace
}  // namespace cnvt
