// The converter's packed patterns against the editor's own packing and unpacking, over the shared
// pattern corpus: the editor must read back exactly the widened pattern, and both packers must
// agree byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "editor/core/crunch.h"
#include "tools/convcvsb/convcvsb.h"
#include "tools/convcvsb/crunch.h"
#include "tools/convcvsb/pattern_corpus.h"

TEST(ConvcvsbEditorCrossCheck, TheEditorUnpacksTheConvertersPatterns) {
  for (const auto& cv : convcvsb_corpus::cv_patterns()) {
    std::vector<uint8_t> wide(convcvsb::kSbPatternSize);
    convcvsb::widen_pattern(cv.data(), wide.data());
    std::vector<uint8_t> packed(convcvsb::kSbPatternSize);
    uint32_t size = convcvsb::crunch_pattern(packed.data(), wide.data(), wide.size() / 4, true);

    core::pattern back(convcvsb::kSbChannels);
    core::UncrunchResult r = core::UNCRUNCH_PATTERN(std::span<const uint8_t>(packed.data(), size), back);
    ASSERT_TRUE(r.ok()) << core::crunch_error_text(r.error);
    EXPECT_EQ(r.consumed, size);
    for (int line = 0; line < 64; ++line) {
      for (int ch = 0; ch < convcvsb::kSbChannels; ++ch) {
        const core::pattern_word& w = back.at(line, ch);
        const uint8_t* want = ch < 6 ? cv.data() + (line * 6 + ch) * 4 : nullptr;
        core::pattern_word expect{};
        if (want) expect = core::pattern_word{want[0], want[1], want[2], want[3]};
        ASSERT_EQ(w, expect) << "line " << line << " channel " << ch;
      }
    }

    std::vector<uint8_t> editor(core::CRUNCH_MAX_SIZE(convcvsb::kSbChannels));
    core::CrunchResult c = core::CRUNCH_PATTERN(editor, back, true);
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.size, size);
    EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + size, editor.begin()));
  }
}
