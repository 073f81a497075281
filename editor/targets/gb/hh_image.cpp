#include "editor/targets/gb/hh_image.h"

#include <memory>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/targets/gb/hh_module.h"

namespace targets {

namespace {

HhImage refuse(std::string why) { return HhImage{.error = std::move(why)}; }

constexpr char TXT_TOO_BIG[] = "Error: Module exceeds Gravis Ultrasound module buffer";

// The UltraSound layout with offset 14 unused; the records are the target's patch block.
drivers::ImageLayout hh_layout(uint16_t plist)
{
    return {"VELKGrav", "UltraSound", plist, false, 32, false};
}

}  // namespace

HhImage HH_MAKE_MOD(drivers::Segment& img, int kind, int pattern, uint16_t plist,
                    const core::PatternModel& pm, const HhWiden& widen, const HhPatches& patches)
{
    std::vector<const core::pattern*> chain;
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) chain.push_back(p);
    std::vector<uint8_t> list;
    if (kind == HH_IMAGE_MODULE) {
        for (int16_t e : pm.PATTLIST_ENTRIES()) {
            if (e < 0 || e > HH_LIST_MAX_ENTRY)
                return refuse("Pattern " + std::to_string(e) +
                              " is in the pattern list:\nthis module plays patterns 0 to 254 only");
            list.push_back(static_cast<uint8_t>(e));
        }
    } else if (kind == HH_IMAGE_PATTERN) {
        if (pattern < 0 || pattern >= static_cast<int>(chain.size()))
            return refuse("There is no pattern " + std::to_string(pattern));
        if (pattern > HH_LIST_MAX_ENTRY) return refuse("Patterns 0 to 254 only can be played");
        list.push_back(static_cast<uint8_t>(pattern));
    } else {
        list.push_back(0);
    }

    // The patterns the image holds, a number it also stores: all of them, one empty one, or
    // those up to the one played (the entries in front of it unused).
    const drivers::ImageLayout layout = hh_layout(plist);
    drivers::ImageContent content;
    content.list = list;
    content.entries = kind == HH_IMAGE_MODULE    ? static_cast<uint32_t>(chain.size())
                      : kind == HH_IMAGE_PATTERN ? static_cast<uint32_t>(pattern) + 1
                                                 : 1;
    content.npatt = static_cast<uint16_t>(content.entries);
    content.first = kind == HH_IMAGE_PATTERN ? static_cast<uint32_t>(pattern) : 0;
    // The patterns are packed into the image as they are measured, in order, at the places
    // the directory gives them: a pattern widened once, and one that passes the end of the
    // segment makes the module too big, whatever comes after it. The writer then finds them in
    // place.
    auto out = std::make_unique<drivers::Segment>();
    drivers::Segment& s = *out;
    s.fill(0);
    uint64_t at = layout.plist + list.size() + 3 + 2ull * content.entries;
    std::vector<uint32_t> sizes(content.entries);
    bool placed = false;
    core::pattern wide(HH_IMAGE_COLUMNS);
    content.pack = [&](uint32_t i, std::span<uint8_t>) {
        if (placed) return drivers::Packed{sizes[i]};
        if (at > s.size()) return drivers::Packed{0, TXT_TOO_BIG};
        wide.pw.assign(wide.pw.size(), core::pattern_word{});
        if (kind == HH_IMAGE_MODULE || kind == HH_IMAGE_PATTERN)
            widen(*chain[kind == HH_IMAGE_MODULE ? i : static_cast<uint32_t>(pattern)], wide);
        const core::CrunchResult r = core::CRUNCH_PATTERN(
            std::span<uint8_t>(s.data() + at, s.size() - static_cast<size_t>(at)), wide, true);
        if (r.error == core::CrunchError::output_full) return drivers::Packed{0, TXT_TOO_BIG};
        if (!r.ok()) return drivers::Packed{0, core::crunch_error_text(r.error)};
        at += r.size;
        sizes[i] = r.size;
        return drivers::Packed{r.size};
    };
    const drivers::ImagePlan plan = drivers::measure_image(layout, content);
    if (plan.error == TXT_TOO_BIG || (!plan.error && !plan.fits())) return refuse(TXT_TOO_BIG);
    if (plan.error) return refuse(std::string("A pattern cannot be packed: ") + plan.error);
    placed = true;
    drivers::write_image(s, layout, content, plan);
    std::string error;
    const std::optional<uint32_t> end = patches(s, static_cast<uint32_t>(plan.ptch), error);
    if (!end) return refuse(error);
    HhImage r;
    r.ok = true;
    r.size = *end;
    r.pdir = static_cast<uint16_t>(plan.pdir);
    r.ptch = static_cast<uint16_t>(plan.ptch);
    img = s;
    return r;
}

}  // namespace targets
