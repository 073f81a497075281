// A Protracker module imported into the Corvalane: the patterns, and one empty patch named after
// each sample the patterns use.
#include <gtest/gtest.h>

#include <vector>

#include "editor/core/mod_import.h"
#include "editor/core/startup.h"
#include "editor/targets/cv/cv_target.h"
#include "editor/ui/testing.h"

namespace targets {
namespace {

TEST(CvImport, EverySampleUsedBecomesAnEmptyPatchOfItsName)
{
    ui::TestUi t;
    core::PatternModel pm{t.ui};
    core::SamplePool samples;
    core::Dispatch d{pm, t.ui, samples};
    host::ManualClock clock;
    host::Board board{clock};
    pds::PdsLink link{board, t.ui};
    auto* cv = static_cast<CvTarget*>(&d.ADD_TARGET(std::make_unique<CvTarget>(link)));
    core::Session s{t.ui, pm, d};
    pm.MOD_TYPE = core::mt_corvalane;
    pm.SET_CHANNELS(6);
    cv->CV_PATCHES = {cv_patch{}};  // the old module's patch goes

    std::vector<uint8_t> f(1084 + 1024 + 8, 0);
    const char* names[] = {"Kick drum", "twenty-two characters!", ""};
    for (int j = 0; j < 3; ++j)
        for (size_t i = 0; names[j][i] && i < 22; ++i)
            f[20 + j * 30 + i] = static_cast<uint8_t>(names[j][i]);
    f[950] = 1;
    // row 0: sample 3, period 428 (C-2)
    f[1084] = 0x01;
    f[1085] = 0xAC;
    f[1086] = 0x30;
    ASSERT_TRUE(core::IMPORT_PT_MODULE(s, f, 64));
    ASSERT_EQ(cv->CV_NUM_PATCH(), 3);
    EXPECT_EQ(cv->CV_PATCHES[0].name, "Kick drum");
    EXPECT_EQ(cv->CV_PATCHES[1].name, "twenty-two characters!");
    EXPECT_EQ(cv->CV_PATCHES[2].name, "");
    EXPECT_EQ(pm.FIND_PATTERN(0)->at(0, 0), (core::pattern_word{3, 25, 0, 0}));
    EXPECT_TRUE(t.keys.seen.empty());  // no message
}

}  // namespace
}  // namespace targets
