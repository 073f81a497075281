// libsndfile as the second reader of what the writers produce: for every format it knows, our
// samples, channels and rate come back through its API (sf_read_short gives 8-bit samples in the
// high byte, as our decoding of the source does).
#include <gtest/gtest.h>
#include <sndfile.h>

#include "convert/save_test_util.h"
#include "convert/save_util.h"

namespace cnvt {
namespace {

using namespace test;

struct SndfileRead {
    bool ok = false;
    std::vector<std::int16_t> samples;
    unsigned rate = 0;
    unsigned channels = 0;
    int format = 0;
};

SndfileRead sndfile_read(const std::string& path)
{
    SndfileRead r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return r;
    r.rate = static_cast<unsigned>(info.samplerate);
    r.channels = static_cast<unsigned>(info.channels);
    r.format = info.format;
    r.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got =
        sf_read_short(f, r.samples.data(), static_cast<sf_count_t>(r.samples.size()));
    r.samples.resize(static_cast<std::size_t>(got));
    sf_close(f);
    r.ok = true;
    return r;
}

// The rate a reader derives from the time constant of our VOC sound block.
unsigned voc_rate(unsigned rate) { return 1000000 / (256 - (256 - (1000000 + rate - 1) / rate)); }

struct Case {
    const char* what;
    Writer save;
    const char* ext;
    int major;  // SF_FORMAT_* that libsndfile should see
    bool keeps_stereo, keeps_16bit;
    unsigned (*rate_of)(unsigned);
    std::vector<int> codings;
    bool trailing = false;  // libsndfile reads the chunks behind the data as samples too
};

TEST(SaveSndfile, LibsndfileReadsOurSamplesAndRate)
{
    const Case cases[] = {
        {"wav", &CNVTFile::Save_WAV, "wav", SF_FORMAT_WAV, true, true, nullptr, oracle_codings()},
        {"aiff", &CNVTFile::Save_AIFF, "aif", SF_FORMAT_AIFF, true, true, nullptr,
         oracle_codings()},
        {"au", &CNVTFile::Save_AU, "au", SF_FORMAT_AU, true, true, nullptr, oracle_codings()},
        {"voc", &CNVTFile::Save_VOC, "voc", SF_FORMAT_VOC, false, false, voc_rate,
         oracle_codings()},
        // libsndfile takes a stereo BODY as interleaved frames, as we write it (sox does not: see
        // StereoIffIsInterleaved below). It reads everything from the BODY data to the end of the
        // file as samples, so the AUTH, "(c) " and NAME chunks behind the data come back as extra
        // samples after ours.
        {"8svx", &CNVTFile::Save_IFF, "iff", SF_FORMAT_SVX, true, false, nullptr, oracle_codings(),
         true},
        {"sds", &CNVTFile::Save_SDS, "sds", SF_FORMAT_SDS, false, true, nullptr, oracle_codings()},
    };
    for (const Case& c : cases) {
        for (int coding : c.codings) {
            SCOPED_TRACE(std::string(c.what) + " coding " + std::to_string(coding));
            TempDir tmp;
            Source src;
            make_source(src, tmp.path("in.raw"), coding, 1080, 11025);
            const std::string out = tmp.path(std::string("out.") + c.ext);
            ASSERT_EQ(0, (src.file.*c.save)(out, 0));
            SndfileRead r = sndfile_read(out);
            ASSERT_TRUE(r.ok) << sf_strerror(nullptr);
            EXPECT_EQ(r.format & SF_FORMAT_TYPEMASK, c.major);
            const bool stereo = c.keeps_stereo && (coding & c_stereo);
            EXPECT_EQ(r.channels, stereo ? 2u : 1u);
            EXPECT_EQ(r.rate, c.rate_of ? c.rate_of(11025) : 11025u);
            auto want = expect_stored(decode(src.data, coding), coding & c_stereo, stereo,
                                      c.keeps_16bit && (coding & c_16bit));
            if (c.trailing) {
                ASSERT_GE(r.samples.size(), want.size());
                ASSERT_LE(r.samples.size(), want.size() + 80);
            } else {
                ASSERT_EQ(r.samples.size(), want.size());
            }
            for (std::size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(r.samples[i], want[i]) << "sample " << i;
        }
    }
}

// Our stereo 8SVX keeps the frames interleaved, left first, as every other stereo output of the
// program; sox takes a stereo BODY as the whole left channel followed by the whole right one. So
// sox sees two channels whose samples are our interleaved bytes read in that order: the file holds
// the layout we meant, and sox's reading of it differs by that order only.
TEST(SaveIff, StereoIffIsInterleaved)
{
    ASSERT_TRUE(have_program("sox"));
    TempDir tmp;
    Source src;
    make_source(src, tmp.path("in.raw"), c_16bit | c_stereo | c_signed, 1000, 11025);
    const std::string out = tmp.path("out.iff");
    ASSERT_EQ(0, src.file.Save_IFF(out, 0));
    const std::vector<std::int16_t> ours =
        expect_stored(decode(src.data, c_16bit | c_stereo | c_signed), true, true, false);
    SoxRead r = sox_read(out, "8svx");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.channels, 2u);
    EXPECT_EQ(r.rate, 11025u);
    ASSERT_EQ(r.samples.size(), ours.size());
    const std::size_t frames = ours.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(r.samples[2 * i], ours[i]) << "frame " << i;  // sox's left: our first half
        ASSERT_EQ(r.samples[2 * i + 1], ours[frames + i])
            << "frame " << i;  // sox's right: our second half
    }
}

}  // namespace
}  // namespace cnvt
