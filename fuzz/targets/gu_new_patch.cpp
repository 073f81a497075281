// A sample file taken as a new UltraSound patch in the patch editor (Insert): the name typed into
// the file requester, the type from the name or the "Load sample as" menu, the data read (raw or
// 8SVX), made signed, uploaded into the card's memory, and the panel showing the new patch. The
// input is the file; its last byte chooses:
//   bits 0-1  the name: .RAW, .BRR, .IFF, .SMP
//   bits 2-4  the menu's answer (modulo 5): its first to fourth item, or Escape (.RAW, .SMP)
//   bits 5-6  the card before: empty; one patch on it; used up to 64 KB below its top; used up
//             to just below the end of its first 256 KB bank (as patches already there leave it)
//   bit 7     after the load: Escape leaves the editor, or Down and Enter walk the panel
// A file refused leaves the patch list, the current patch, the card's use and the store's
// samples as they were; a file taken is one patch more, the current one, whose length is its
// sample's, whose loop lies inside it, and whose data lie on the card where it says, inside the
// card and one bank; the patches before keep their records. Afterwards the store holds nothing
// and no swap file is left.
// (The UltraSound's patch editor takes sample files as new patches only: it has no loading over
// the current patch.)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "editor/host/sound/pc.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/gu/gu_target.h"
#include "fuzz/harness/editor_rig.h"
#include "fuzz/harness/harness.h"

namespace {

// The store's samples and how many bytes they hold, in the pool or swapped out.
struct StoreUse {
    std::vector<const samples::sample*> list;
    uint64_t bytes = 0;
    bool operator==(const StoreUse&) const = default;
};

StoreUse use_of(const samples::SampleStore& st)
{
    StoreUse u;
    for (const samples::sample* s = st.SMP_ROOT.get(); s; s = s->next.get()) {
        u.list.push_back(s);
        u.bytes += s->pool_bytes;
    }
    return u;
}

// Each patch as name and image record.
std::vector<std::string> records_of(const targets::GuTarget& gu)
{
    std::vector<std::string> r;
    for (const targets::gu_patch& p : gu.GU_PATCHES) {
        const auto rec = targets::GU_PATCH_RECORD(p);
        r.push_back(p.name + '\0' + std::string(rec.begin(), rec.end()));
    }
    return r;
}

// A patch as the Protracker import makes one: 1,000 bytes with a loop.
void add_patch(targets::GuTarget& gu)
{
    std::vector<uint8_t> head(30, 0), pcm(1000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    head[0] = 'A';
    head[22] = 500 >> 8;  // words
    head[23] = 500 & 0xFF;
    head[25] = 64;
    head[27] = 100;  // loop start and length in words
    head[29] = 200;
    if (!gu.GU_ADD_PT_PATCH(head, pcm, 1.0f)) __builtin_trap();
}

// What the card holds of p's sample is the sample, inside the card and one 256 KB bank.
void check_upload(targets::GuTarget& gu, host::Pc& pc, samples::SampleStore& st,
                  const targets::gu_patch& p, uint32_t used_before)
{
    const uint32_t bytes = targets::GU_SAMPLE_BYTES(p.samp);
    const uint32_t units = bytes / 16 + (bytes % 16 != 0);
    const uint32_t end = p.gstrt + units;
    if (!p.on_card || p.gstrt < used_before || end > uint32_t{gu.GU_MEMTOP()} + 1 ||
        gu.GU_CARD_USED != end)
        __builtin_trap();
    if (units != 0 && p.gstrt >> 14 != (end - 1) >> 14) __builtin_trap();
    if (!st.AVAIL_SAMPLE(p.samp)) __builtin_trap();
    const host::Gf1& chip = pc.ultrasound()->chip();
    for (uint32_t i = 0; i < bytes; ++i)
        if (chip.peek(p.gstrt * 16u + i) != p.samp->buf[i]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[size - 1];
    static constexpr const char* NAMES[] = {"DRUM.RAW", "DRUM.BRR", "DRUM.IFF", "DRUM.SMP"};
    const std::string name = NAMES[choice & 3];
    fuzz::write_private(name, {data, size - 1});
    // Insert, the name and Enter in the requester, the menu's answer where the name leaves the
    // type to it (.RAW and .SMP), then Escape where the editor is to be left.
    std::string keys = std::string("\0\x52", 2) + name + "\r";
    if ((choice & 3) == 0 || (choice & 3) == 3) {
        const int item = (choice >> 2 & 7) % 5;  // 4: Escape
        for (int i = 0; i < item % 4; ++i) keys += std::string("\0\x50", 2);
        keys += item == 4 ? '\x1b' : '\r';
    }
    const bool walk = choice & 0x80;
    if (!walk) keys += '\x1b';
    {
        fuzz::EditorRig rig(core::mt_gravis, walk ? fuzz::Answer::second : fuzz::Answer::escape,
                            keys);
        auto* gu = static_cast<targets::GuTarget*>(
            &rig.d.ADD_TARGET(std::make_unique<targets::GuTarget>(rig.pc)));
        rig.t.ui.paths.NEW_PATH("smp_path", fuzz::private_dir().c_str());
        rig.samples.SWAP_DIR.parent = fuzz::private_dir();
        int before = 0;
        uint32_t used = 0;
        StoreUse store;
        std::vector<std::string> records;
        bool left = false;
        int16_t shown = 0;
        fuzz::run_ui([&] {
            if (!rig.d.INIT_TARGET()) __builtin_trap();
            rig.samples.INIT_SAMPLES();
            switch (choice >> 5 & 3) {
                case 1: add_patch(*gu); break;
                case 2: gu->GU_CARD_USED = uint32_t{gu->GU_MEMTOP()} + 1 - 0x1000; break;
                case 3: gu->GU_CARD_USED = 0x4000 - 0x10; break;
                default: break;
            }
            before = gu->GU_NUM_PATCH();
            used = gu->GU_CARD_USED;
            store = use_of(rig.samples);
            records = records_of(*gu);
            shown = rig.d.EDIT_PATCHES(0);
            left = true;
        });
        const int added = gu->GU_NUM_PATCH() - before;
        // Left alone by the editor, the patches before keep their records.
        if (!walk && (added == 0 || added == 1)) {
            std::vector<std::string> now = records_of(*gu);
            now.resize(records.size());
            if (now != records) __builtin_trap();
        }
        if (added == 0) {
            if (gu->GU_CARD_USED != used || !(use_of(rig.samples) == store)) __builtin_trap();
            // The editor stays on the patch it began with.
            if (left && shown != (before > 0 ? 1 : 0)) __builtin_trap();
        } else if (added == 1) {
            const targets::gu_patch& p = gu->GU_PATCHES.back();
            if (!p.samp || p.name != name) __builtin_trap();
            const uint32_t bytes = targets::GU_SAMPLE_BYTES(p.samp);
            if (p.length() != bytes || p.samp->rep > p.samp->len ||
                p.samp->rlen > p.samp->len - p.samp->rep)
                __builtin_trap();
            // The played part and the loop start lie inside the sample.
            if ((p.glen & 511) != 0 || (p.grep & 511) != 0 || p.glen >> 9 > bytes ||
                p.grep > p.glen)
                __builtin_trap();
            check_upload(*gu, rig.pc, rig.samples, p, used);
            if (use_of(rig.samples).list.size() != store.list.size() + 1) __builtin_trap();
            // The panel shows the new patch.
            if (gu->GU_THIS.slen != bytes || gu->GU_PATCH_NUM != before + 1) __builtin_trap();
            if (left && shown != before + 1) __builtin_trap();
        } else {
            __builtin_trap();
        }
        rig.finish();
        if (rig.samples.SMP_ROOT || rig.samples.SAMPLE_MEM_USED != 0 || !gu->GU_PATCHES.empty() ||
            gu->GU_CARD_USED != targets::GU_FIRST_UNIT)
            __builtin_trap();
        // and no swap file is left behind. (The folder itself may be gone: libFuzzer's time-out
        // watchdog is a SIGALRM handler, and the store takes SIGALRM as the end of the program,
        // removing its swap files before it hands the signal on.)
        const std::string& swaps = rig.samples.SWAP_DIR.path();
        std::error_code ec;
        if (!swaps.empty() && !std::filesystem::is_empty(swaps, ec) && !ec) __builtin_trap();
        rig.samples.KILL_SAMPLES();
    }
    fuzz::clear_private();
    return 0;
}
