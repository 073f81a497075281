/*
 * Turns the pattern model into an image of one of three types. The type decides the pattern list,
 * the range of directory entries and the pack function; measuring, checking and writing are then
 * the same for each. Refusals come back as text in the result, and seg is first written when no
 * refusal can follow.
 */
#include "editor/drivers/model/model_image.h"

#include <vector>

#include "editor/core/crunch.h"

namespace drivers {

namespace {

ModelImage refuse(std::string why)
{
    ModelImage r;
    r.error = std::move(why);
    return r;
}

}  // namespace

ModelImage make_model_image(Segment& seg, const ImageLayout& layout, int type, int pattern,
                            const core::PatternModel& pm, uint64_t records)
{
    const std::string card = layout.card;
    // The linked patterns as an array, so that directory entry n finds its pattern by index. The
    // pack function refers to it, so it has to outlive both passes.
    std::vector<const core::pattern*> chain;
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get()) chain.push_back(p);
    std::vector<uint8_t> list;
    ImageContent content;
    content.npatt = pm.NOPATT;
    content.records = records;
    content.pack = [&chain](uint32_t n, std::span<uint8_t> out) {
        const core::CrunchResult r = core::CRUNCH_PATTERN(out, *chain[n], !out.empty());
        return Packed{r.size, r.ok() ? nullptr : core::crunch_error_text(r.error)};
    };
    if (type == IMAGE_MODULE) {
        for (int16_t e : pm.PATTLIST_ENTRIES()) {
            // 255 would read as the end mark of the one-byte list.
            if (e < 0 || e > list_max_entry)
                return refuse("Pattern " + std::to_string(e) + " is in the pattern list:\n" + card +
                              " modules play patterns 0 to 254 only");
            list.push_back(static_cast<uint8_t>(e));
        }
        content.entries = pm.NOPATT;
    } else if (type == IMAGE_PATTERN) {
        if (!pm.FIND_PATTERN(pattern))
            return refuse("There is no pattern " + std::to_string(pattern));
        if (pattern > list_max_entry) return refuse(card + " modules play patterns 0 to 254 only");
        list.push_back(static_cast<uint8_t>(pattern));
        // The entry keeps the pattern's own number: pattern 3 gives first 3, entries 4 and the
        // list {3}, with three zero offsets in front.
        content.first = static_cast<uint32_t>(pattern);
        content.entries = content.first + 1;
    } else if (type == IMAGE_AUDITION) {
        list.push_back(0);
        content.entries = 1;
        const uint32_t words = static_cast<uint32_t>(pm.PW_ON_LINE) * core::LINES_IN_PATTERN;
        content.pack = [words](uint32_t, std::span<uint8_t> out) {
            return Packed{blank_runs(out, words)};
        };
    } else {
        return refuse("Unknown module image type " + std::to_string(type));
    }
    // Set only now, because content.list is a span and a later push_back could move the bytes it
    // points at.
    content.list = list;
    const ImagePlan plan = measure_image(layout, content);
    if (plan.error)
        return refuse(std::string(type == IMAGE_MODULE ? "A" : "The") +
                      " pattern cannot be packed: " + plan.error);
    // The record count has to fit its header field too: one byte would store 256 as 0.
    const uint64_t numptch_max = layout.wide_numptch ? 0xFFFF : 0xFF;
    if (!plan.fits() || records > numptch_max)
        return refuse("The module is too big for the " + card + ":\n" + std::to_string(plan.size) +
                      " bytes, at most " + std::to_string(sizeof(Segment)));
    write_image(seg, layout, content, plan);
    ModelImage r;
    r.ok = true;
    r.size = static_cast<uint32_t>(plan.size);
    r.pdir = static_cast<uint16_t>(plan.pdir);
    r.ptch = static_cast<uint16_t>(plan.ptch);
    r.numptch = static_cast<uint16_t>(records);
    return r;
}

}  // namespace drivers
