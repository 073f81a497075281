// Every writer read back by our own readers: detection finds the format, and the wave's samples,
// rate and loop come back as the format holds them.
#include <gtest/gtest.h>

#include "convert/formats.h"
#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

struct Format {
    const char* name;
    Writer save;
    int type;
    bool stereo;                // keeps stereo
    bool wide;                  // keeps 16 bits
    bool loops;                 // stores the loop
    bool rate;                  // stores the rate (else our reader gives its default)
    bool reader_stereo = true;  // our reader tells stereo files (IFF: stereo reads as one stream)
};

const Format kFormats[] = {
    {"wav", &CNVTFile::Save_WAV, ft_wav, true, true, false, true},
    {"aif", &CNVTFile::Save_AIFF, ft_aif, true, true, true, true},
    {"au", &CNVTFile::Save_AU, ft_au, true, true, false, true},
    {"voc", &CNVTFile::Save_VOC, ft_voc, false, false, false, true},
    {"iff", &CNVTFile::Save_IFF, ft_iff, true, false, false, true, false},
    {"sds", &CNVTFile::Save_SDS, ft_sds, false, true, true, true},
    {"sdx", &CNVTFile::Save_SDX, ft_sdx, false, true, true, true},
    {"smp", &CNVTFile::Save_SMP, ft_smp, false, true, true, true},
    {"pat", &CNVTFile::Save_PAT, ft_pat, false, true, true, true},
    {"uwf", &CNVTFile::Save_UWF, ft_uwf, false, true, true, false},
    {"fsm", &CNVTFile::Save_FSM, ft_fsm, false, true, true, false},
    {"s3i", &CNVTFile::Save_S3I, ft_s3i, true, true, true, true},
};

TEST(SaveRoundTrip, OurReadersReadWhatWeWrite)
{
    const std::size_t frames = 1080;  // whole SDS packets
    for (const Format& f : kFormats) {
        for (int coding : oracle_codings()) {
            SCOPED_TRACE(std::string(f.name) + " coding " + std::to_string(coding));
            TempDir tmp;
            Source src;
            make_source(src, tmp.path("in.raw"), coding, frames, 16000);
            const std::uint64_t frame = (coding & c_16bit ? 2 : 1) * (coding & c_stereo ? 2 : 1);
            WaveInfo w = src.file.wave(0);
            w.loop_mode = lm_loop;
            w.loop_begin = 100 * frame;
            w.loop_end = 900 * frame;
            src.file.add(w);
            const std::string out = tmp.path(std::string("out.") + f.name);
            ASSERT_EQ(0, (src.file.*f.save)(out, 1));

            ASSERT_EQ(DetectType(out), f.type);
            auto r = GetFileType(out);
            ASSERT_EQ(0, r->Open(out));
            ASSERT_EQ(r->Waves(), 1);
            const WaveInfo& got = r->wave(0);
            const bool stereo = f.stereo && (coding & c_stereo);
            // Samplevision holds 16-bit data only: 8-bit waves come back widened.
            const bool wide = f.wide && ((coding & c_16bit) || f.type == ft_smp);
            EXPECT_EQ(bool(got.coding & c_stereo), stereo && f.reader_stereo);
            EXPECT_EQ(bool(got.coding & c_16bit), wide);
            if (f.type == ft_voc) {
                EXPECT_EQ(got.rate, 1000000u / (256 - 193));  // time constant 193
            } else {
                EXPECT_EQ(got.rate, f.rate ? 16000u : WaveInfo().rate);
            }
            const std::uint64_t out_frame = (wide ? 2 : 1) * (stereo ? 2 : 1);
            EXPECT_EQ(got.size, frames * out_frame);
            if (f.loops) {
                EXPECT_TRUE(got.loop_mode & lm_loop);
                EXPECT_EQ(got.loop_begin, 100 * out_frame);
                EXPECT_EQ(got.loop_end, 900 * out_frame);
            }
            const int flags = (got.coding & (c_stereo | c_16bit)) | c_signed;
            ASSERT_EQ(0, r->Save_PCM(tmp.path("back.raw"), 0, flags));
            auto want = expect_stored(decode(src.data, coding), coding & c_stereo, stereo,
                                      f.wide && (coding & c_16bit));
            EXPECT_EQ(decode(read_file(tmp.path("back.raw")), flags), want);
            r->Close();
        }
    }
}

// A wave that ends inside a frame (a damaged file): the header of every format states the bytes
// that really follow it, so readers find the data's end and the chunks behind it. (A lone left
// sample at the end is kept by the formats that keep stereo, dropped by the mono ones.)
TEST(SaveRoundTrip, RaggedWavesKeepHeadersTrue)
{
    const int coding = c_16bit | c_stereo | c_signed;
    for (std::size_t extra = 1; extra < 4; ++extra) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + " extra " + std::to_string(extra));
            TempDir tmp;
            Bytes data = pattern_bytes(4 * 120 + extra);
            write_file(tmp.path("in.raw"), data);
            WaveSource src;
            ASSERT_EQ(0, src.Open(tmp.path("in.raw")));
            WaveInfo w;
            w.size = data.size();
            w.rate = 16000;
            w.coding = coding;
            src.add(w);
            const std::string out = tmp.path(std::string("out.") + f.name);
            ASSERT_EQ(0, (src.*f.save)(out, 0));
            auto r = GetFileType(out);
            ASSERT_EQ(0, r->Open(out));
            ASSERT_EQ(r->Waves(), 1);
            // (Our S3I reader keeps whole frames only.)
            const std::uint64_t lone = (f.stereo && extra >= 2 && f.type != ft_s3i) ? 1 : 0;
            EXPECT_EQ(r->wave(0).size, (120u * (f.stereo ? 2 : 1) + lone) * (f.wide ? 2 : 1));
            r->Close();
        }
    }
}

}  // namespace
}  // namespace cnvt
