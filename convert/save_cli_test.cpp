// Every writable target through the command line: the switch reaches its writer, the output gets
// the format's extension and is detected as that format.
#include <gtest/gtest.h>

#include "convert/formats.h"
#include "convert/save_test_util.h"

namespace cnvt {
namespace {

using namespace test;

TEST(SaveCli, EverySwitchWritesItsFormat)
{
    ASSERT_TRUE(have_program("sox"));
    TempDir tmp;
    const std::string in = tmp.path("tone.aif");
    ASSERT_EQ(0, sh("sox -n -r 22050 -b 16 -c 2 " + q(in) + " synth 0.05 sine 440"));
    struct Case {
        const char* sw;
        const char* file;
        int type;
    };
    const Case cases[] = {
        {"-WAV", "TONE.WAV", ft_wav}, {"-PAT", "TONE.PAT", ft_pat}, {"-UWF", "TONE.UWF", ft_uwf},
        {"-ULT", "TONE.UWF", ft_uwf}, {"-FSM", "TONE.FSM", ft_fsm}, {"-FAR", "TONE.FSM", ft_fsm},
        {"-S3I", "TONE.SMP", ft_s3i}, {"-S3M", "TONE.SMP", ft_s3i}, {"-VOC", "TONE.VOC", ft_voc},
        {"-SDS", "TONE.SDS", ft_sds}, {"-SDX", "TONE.SDX", ft_sdx}, {"-SMP", "TONE.SMP", ft_smp},
        {"-AU", "TONE.AU", ft_au},    {"-IFF", "TONE.IFF", ft_iff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw);
        const std::string out = tmp.path(std::string("out") + c.sw);
        RunResult r = run_convert({in, out, c.sw});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files_in(out), std::vector<std::string>{c.file});
        EXPECT_EQ(DetectType(out + "/" + c.file), c.type);
    }
    // The source's own format is refused.
    RunResult same = run_convert({in, tmp.path("same"), "-AIF"});
    EXPECT_NE(same.err.find("The target and the source file format are the same"),
              std::string::npos);
}

}  // namespace
}  // namespace cnvt
