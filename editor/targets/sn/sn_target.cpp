/*
 * Turns edits into console commands while keeping a model of what the console's memory then holds.
 * The send methods read SN_PDIR, SN_SDIR and the area bounds, queue moves and writes in cache_,
 * and change the model by the same amounts; a flush hands the cache to the link. Patterns and
 * samples are packed, so resizing one shifts those above it, and the reserve between the two areas
 * absorbs pattern growth. SN_INITSNES must come first, as it empties the model. A pattern or
 * sample that was placed sets INTERNAL_UPDATE, because the console's directories stay stale until
 * SN_INTERNAL_UPDATE sends them.
 */
#include "editor/targets/sn/sn_target.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "editor/core/crunch.h"
#include "editor/host/snes/link.h"
#include "editor/samples/sample_store.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

// Both n and s are always passed: a text with only %d ignores the extra argument. The result is
// cut at 159 characters.
std::string format(const char* fmt, int n, const char* s = "")
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, n, s);
    return buf;
}

}  // namespace

std::array<uint8_t, 20> sn_mod_header::bytes() const
{
    std::array<uint8_t, 20> b{};
    std::copy(id.begin(), id.end(), b.begin());
    size_t at = id.size();
    // Six 16-bit offsets after the 8 id bytes fill the 20 bytes exactly. An offset of 276 (0x0114)
    // goes out as 0x14, 0x01.
    for (uint16_t v : {plist, pdir, pdat, fparm, eparm, sdir}) {
        b[at++] = static_cast<uint8_t>(v & 0xFF);
        b[at++] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

SnTarget::SnTarget(host::SnesLink& link) : core::Target(core::mt_snes), link_(link), cache_(link) {}

// The notice captures this, so it must not stay in the link once the target is gone.
SnTarget::~SnTarget() { link_.set_notice(nullptr); }

void SnTarget::say(const std::string& text) const { d().ui.DIALOGUE(text); }

// ---- life ----

bool SnTarget::INIT()
{
    SN_INITSNES();
    return true;
}

void SnTarget::KILL() { SN_KILLSNES(); }

void SnTarget::SN_INITSNES()
{
    d().pm.SET_CHANNELS(SN_CHANNELS);
    d().MOD_DIR = SN_MOD_PATH;
    // A link that fails says so once, in the editor's message box.
    link_.set_notice([this](const std::string& m) { say(m); });
    patches.SN_INIT_FILTPARM();
    patches.SN_INIT_ECHOPARM();
    SN_SDIR = {};
    SN_PDIR = {};
    // Both areas start empty at the same address, which with a reserve of 0 satisfies PDAT_TOP +
    // P_RESERVE == SAMP_BOT.
    SAMP_TOP = SAMP_BOT = PDAT_TOP = PDAT_BOT = SN_DATA;
    P_RESERVE = 0;
    SN_MEMTOP = SN_TOP;
    const auto header = SN_ED_MOD.bytes();
    SN_SENDBLK(header, SN_MODULE);
    SN_FLUSH();
    // The console's module area starts empty: the first update sends the whole module, its
    // patterns and list included, and then the directories.
    d().PATT_CHANGED = 1;
    d().PLST_CHANGED = 1;
    d().INTERNAL_UPDATE = 1;
}

void SnTarget::SN_KILLSNES()
{
    // The cache goes to the link first, so that the link's own flush covers those bytes too.
    SN_FLUSH();
    link_.flush();
}

// ---- the stream ----

void SnTarget::SN_SENDBLK(std::span<const uint8_t> blk, uint32_t addr)
{
    SN_SENDBYTE(host::SNES_CMD_WRITE);
    SN_SENDWORD(addr);
    SN_SENDWORD(static_cast<uint32_t>(blk.size()));
    cache_.bytes(blk);
}

void SnTarget::SN_MOVEBLK(uint32_t src, uint32_t dst, uint32_t len)
{
    // Resizing the topmost pattern or adding a sample behind the last one leaves nothing to move.
    // Without this test the last-byte addresses below would fall one short of the start.
    if (len == 0) return;
    SN_SENDBYTE(host::SNES_CMD_MOVE);
    // Moving 3 bytes from 0x2000 to 0x2001 sends the last bytes, 0x2002 and 0x2003. From the
    // bottom up, the first byte copied would overwrite 0x2001 before it was read.
    if (dst >= src) {
        // The destination overlaps the source's top: copy from the top down.
        SN_SENDWORD(src + len - 1);
        SN_SENDWORD(len);
        SN_SENDWORD(dst + len - 1);
        SN_SENDBYTE(host::SNES_MOVE_DOWN);
    } else {
        SN_SENDWORD(src);
        SN_SENDWORD(len);
        SN_SENDWORD(dst);
        SN_SENDBYTE(host::SNES_MOVE_UP);
    }
}

// ---- play ----

void SnTarget::SN_PLAY_MOD()
{
    SN_SENDBYTE(host::SNES_CMD_HEADER);
    SN_SENDWORD(SN_MODULE);
    SN_FLUSH();
    for (uint8_t b : {host::SNES_CMD_PLAY, uint8_t{0}, uint8_t{0}}) SN_SENDBYTE(b);
    SN_FLUSH();
    SN_PLAYING = 1;
}

void SnTarget::SN_STOP_MOD()
{
    SN_SENDBYTE(host::SNES_CMD_STOP);
    SN_FLUSH();
    SN_PLAYING = 0;
}

void SnTarget::SN_ENABLE_CHANNEL(int chan)
{
    if (chan >= 0 && chan < 8) CHAN_MASK = static_cast<uint8_t>(CHAN_MASK | 1 << chan);
    SN_SENDBYTE(host::SNES_CMD_MASK);
    SN_SENDBYTE(CHAN_MASK);
    SN_FLUSH();
}

void SnTarget::SN_DISABLE_CHANNEL(int chan)
{
    // A channel outside 0 to 7 leaves the mask as it is, but the mask is still sent. Disabling
    // channel 2 turns 0xFF into 0xFB.
    if (chan >= 0 && chan < 8) CHAN_MASK = static_cast<uint8_t>(CHAN_MASK & ~(1 << chan));
    SN_SENDBYTE(host::SNES_CMD_MASK);
    SN_SENDBYTE(CHAN_MASK);
    SN_FLUSH();
}

void SnTarget::SN_SEND_NOTE(int channel, int note, int patch)
{
    for (int b : {static_cast<int>(host::SNES_CMD_NOTE), channel, note, patch, 0, 0})
        SN_SENDBYTE(static_cast<uint8_t>(b));
    SN_FLUSH();
}

// ---- patterns ----

uint32_t SnTarget::PATTERN_END(int num) const
{
    // No sizes are stored: the end follows from the patterns being packed without gaps. Pattern
    // num must be placed, since a start of 0 would yield the lowest placed address. Unplaced
    // entries are 0 and so never count as lying above start.
    const uint32_t start = SN_PDIR[static_cast<size_t>(num)];
    uint32_t end = PDAT_TOP;
    for (uint32_t a : SN_PDIR)
        if (a > start && a < end) end = a;
    return end;
}

bool SnTarget::make_reserve(uint32_t want)
{
    if (P_RESERVE >= want) return true;
    // The samples end below SN_MEMTOP, wherever they go.
    const uint32_t room = SN_MEMTOP - 1 - SAMP_TOP;
    const uint32_t short_by = want - P_RESERVE;
    if (short_by > room) {
        if (!memory_told_) say(TXT_SN_NO_PATTERN_MEMORY);
        memory_told_ = true;
        return false;
    }
    // Whole steps where there is room for them, in one move.
    const uint32_t steps = (short_by + SN_RESERVE_STEP - 1) / SN_RESERVE_STEP * SN_RESERVE_STEP;
    // When 100 bytes are short, a room of 10000 gives a move of 4096 and a room of 3000 gives one
    // of 3000. Either covers short_by, which was checked against room above.
    const uint32_t offs = std::min(steps, room);
    SN_MOVE_SAMPLES(static_cast<int32_t>(offs));
    // SN_MOVE_SAMPLES has raised SAMP_BOT by offs; the reserve must grow by the same amount to
    // keep reaching from PDAT_TOP to SAMP_BOT.
    P_RESERVE += offs;
    return true;
}

// Crunches the pattern, then resizes it where it lies or appends it at PDAT_TOP. Each refusal
// returns before the pattern directory or PDAT_TOP changes, so a pattern already placed keeps its
// old data.
void SnTarget::SN_SEND_PATTERN(int num, const core::pattern& p)
{
    if (num < 0 || num >= SN_PATTERNS) {
        // A module of many patterns is refused pattern by pattern: said once for the run.
        if (!pattern_told_) say(format(TXT_SN_PATTERN_RANGE, num));
        pattern_told_ = true;
        return;
    }
    const core::CrunchResult cr = core::CRUNCH_PATTERN(crunch_buf_, p, true);
    if (!cr.ok()) {
        if (!pattern_told_) say(format(TXT_SN_PATTERN_BAD, num, core::crunch_error_text(cr.error)));
        pattern_told_ = true;
        return;
    }
    const uint32_t f = cr.size;
    // A reference into the directory: the loops below shift only entries above it, so it stays
    // put, and assigning to it places a new pattern.
    uint32_t& start = SN_PDIR[static_cast<size_t>(num)];
    if (start != 0) {
        const uint32_t old_end = PATTERN_END(num);
        const uint32_t old = old_end - start;
        // Going from 100 bytes to 60 moves everything above down by 40 and adds 40 to the reserve,
        // so the samples need not move.
        if (f < old) {
            const uint32_t less = old - f;
            SN_MOVEBLK(old_end, old_end - less, PDAT_TOP - old_end);
            for (uint32_t& a : SN_PDIR)
                if (a > start) a -= less;
            PDAT_TOP -= less;
            P_RESERVE += less;
        } else if (f > old) {
            const uint32_t more = f - old;
            if (!make_reserve(more)) {
                SN_FLUSH();
                return;
            }
            // The patterns above must move before the block is written, or the longer data would
            // overwrite the start of the next one. old_end was taken before the directory changes
            // for the same reason: PATTERN_END reads it.
            SN_MOVEBLK(old_end, old_end + more, PDAT_TOP - old_end);
            for (uint32_t& a : SN_PDIR)
                if (a > start) a += more;
            PDAT_TOP += more;
            P_RESERVE -= more;
        }
        SN_SENDBLK(std::span(crunch_buf_).first(f), start);
    } else {
        if (!make_reserve(f)) {
            SN_FLUSH();
            return;
        }
        SN_SENDBLK(std::span(crunch_buf_).first(f), PDAT_TOP);
        start = PDAT_TOP;
        PDAT_TOP += f;
        P_RESERVE -= f;
    }
    d().INTERNAL_UPDATE = 1;
    SN_FLUSH();
}

void SnTarget::SN_SEND_BLANK_PATTERN(int num)
{
    std::unique_ptr<core::pattern> p = d().pm.NEW_PATTERN();
    if (!p) return;
    SN_SEND_PATTERN(num, *p);
}

void SnTarget::SN_SEND_PLIST()
{
    const auto entries = d().pm.PATTLIST_ENTRIES();
    if (entries.size() > static_cast<size_t>(SN_LIST_MAX)) {
        say(TXT_SN_LIST_RANGE);
        return;
    }
    // An entry past the pattern directory would have the console read a table as a pattern.
    for (int16_t e : entries)
        if (e < 0 || e >= SN_PATTERNS) {
            say(format(TXT_SN_LIST_PATTERN, e));
            return;
        }
    // Entries are at most 127 here, so none can be taken for the closing 0xFF. With 255 entries
    // the block is 256 bytes and ends just below the pattern directory; an empty list sends only
    // the 0xFF.
    std::vector<uint8_t> blk;
    blk.reserve(entries.size() + 1);
    for (int16_t e : entries) blk.push_back(static_cast<uint8_t>(e & 0xFF));
    blk.push_back(0xFF);
    SN_SENDBLK(blk, SN_PLIST);
    SN_FLUSH();
}

void SnTarget::SN_SEND_SINGLE_PLIST(int pnum)
{
    if (pnum < 0 || pnum >= SN_PATTERNS) {
        say(format(TXT_SN_LIST_PATTERN, pnum));
        return;
    }
    // Only two bytes are written: whatever an earlier list left after them lies behind the end
    // mark. This replaces the song's list on the console until SN_SEND_PLIST runs again.
    const uint8_t blk[2] = {static_cast<uint8_t>(pnum), 0xFF};
    SN_SENDBLK(blk, SN_PLIST);
    SN_FLUSH();
}

// ---- patches ----

void SnTarget::send_patch(int n)
{
    const sn_patch* p = patches.SN_FIND_PATCH(n);
    if (!p) return;
    // n counts from 0 and the message from 1, hence n + 1. Patches past the table are not written,
    // as they would land in the parameters behind it.
    if (n >= SN_CONSOLE_PATCHES) {
        if (!patch_told_) say(format(TXT_SN_PATCH_RANGE, n + 1));
        patch_told_ = true;
        return;
    }
    const auto form = SN_CONSOLE_FORM(*p);
    SN_SENDBLK(form, SN_PATCH_TABLE + SN_PATCH_BYTES * static_cast<uint32_t>(n));
}

void SnTarget::SN_SENDPATCH(int n)
{
    send_patch(n);
    SN_FLUSH();
}

void SnTarget::SN_SENDPATCHES()
{
    // send_patch does not flush, so the whole table is batched before the one flush.
    for (int n = 0; n < patches.SN_NUM_PATCH(); ++n) send_patch(n);
    SN_FLUSH();
}

// ---- samples ----

uint32_t SnTarget::SLOT_END(int k) const
{
    // Sample data lie in slot order, so the next used slot is also the next by address and no
    // search by address is needed, unlike in PATTERN_END.
    for (size_t j = static_cast<size_t>(k) + 1; j < SN_SDIR.size(); ++j)
        if (SN_SDIR[j].start != 0) return SN_SDIR[j].start;
    return SAMP_TOP;
}

void SnTarget::SN_MOVE_SAMPLES(int32_t offs)
{
    // Directory, data and bounds shift by the same offs. P_RESERVE is left to the caller, which
    // must adjust it to match, and so is the flush.
    for (sdir_entry& e : SN_SDIR)
        if (e.start != 0) {
            e.start = static_cast<uint32_t>(static_cast<int32_t>(e.start) + offs);
            e.loop = static_cast<uint32_t>(static_cast<int32_t>(e.loop) + offs);
        }
    // Needs the old bounds, so it comes before they change.
    SN_MOVEBLK(SAMP_BOT, static_cast<uint32_t>(static_cast<int32_t>(SAMP_BOT) + offs),
               SAMP_TOP - SAMP_BOT);
    SAMP_BOT = static_cast<uint32_t>(static_cast<int32_t>(SAMP_BOT) + offs);
    SAMP_TOP = static_cast<uint32_t>(static_cast<int32_t>(SAMP_TOP) + offs);
}

void SnTarget::SN_KILL_PRESERVE()
{
    if (P_RESERVE == 0) return;
    // With PDAT_TOP at 0x2000 and a reserve of 0x1000, the samples drop from 0x3000 to 0x2000,
    // directly behind the patterns.
    SN_MOVE_SAMPLES(-static_cast<int32_t>(P_RESERVE));
    P_RESERVE = 0;
}

int SnTarget::place_sample(int k, samples::sample* s)
{
    const uint32_t len = s->len;
    // A sample that would end at SN_MEMTOP or above takes the pattern reserve first.
    if (SAMP_TOP + static_cast<uint64_t>(len) >= SN_MEMTOP) SN_KILL_PRESERVE();
    if (SAMP_TOP + static_cast<uint64_t>(len) >= SN_MEMTOP) {
        SN_FLUSH();
        say(TXT_SN_NO_SAMPLE_MEMORY);
        return -1;
    }
    d().INTERNAL_UPDATE = 1;
    // Slot k must be free. With slots 0 and 2 used and k = 1, addr becomes slot 2's start, and
    // slot 2 and those after it shift up by len. With no used slot after k, the sample goes to
    // SAMP_TOP and the move is empty.
    uint32_t addr = SAMP_TOP;
    bool after = false;
    for (size_t j = static_cast<size_t>(k) + 1; j < SN_SDIR.size(); ++j)
        if (SN_SDIR[j].start != 0) {
            // Must read the start before len is added below, as the new sample takes the old
            // address.
            if (!after) addr = SN_SDIR[j].start;
            after = true;
            SN_SDIR[j].start += len;
            SN_SDIR[j].loop += len;
        }
    // Opens the gap before the sample is written into it; SAMP_TOP must still be the old end here.
    SN_MOVEBLK(addr, addr + len, SAMP_TOP - addr);
    SN_SDIR[static_cast<size_t>(k)] = {addr, addr + s->rep};
    SAMP_TOP += len;
    SN_SENDBLK(std::span<const uint8_t>(s->buf, len), addr);
    SN_FLUSH();
    return k;
}

int SnTarget::SN_SEND_SAMPLE(samples::sample* s)
{
    if (!s || !d().samples.AVAIL_SAMPLE(s)) return -1;
    if (SAMP_TOP + static_cast<uint64_t>(s->len) >= SN_MEMTOP) {
        SN_KILL_PRESERVE();
        if (SAMP_TOP + static_cast<uint64_t>(s->len) >= SN_MEMTOP) {
            SN_FLUSH();
            say(TXT_SN_NO_SAMPLE_MEMORY);
            return -1;
        }
    }
    // The lowest free slot wins. Room was made above, so the same tests in place_sample pass.
    for (int k = 0; k < SN_SLOTS; ++k)
        if (SN_SDIR[static_cast<size_t>(k)].start == 0) return place_sample(k, s);
    SN_FLUSH();
    return -1;
}

void SnTarget::SN_DELETE_SAMPLE(int k)
{
    if (k < 0 || k >= SN_SLOTS) return;
    sdir_entry& e = SN_SDIR[static_cast<size_t>(k)];
    if (e.start == 0) return;
    d().INTERNAL_UPDATE = 1;
    // Both values come from the directory, so they are taken before it changes. A slot from 0x3000
    // to 0x3400 frees 0x400 bytes, which join the free room above SAMP_TOP; SAMP_BOT stays.
    const uint32_t next = SLOT_END(k);
    const uint32_t size = next - e.start;
    SN_MOVEBLK(next, e.start, SAMP_TOP - next);
    for (size_t j = static_cast<size_t>(k) + 1; j < SN_SDIR.size(); ++j)
        if (SN_SDIR[j].start != 0) {
            SN_SDIR[j].start -= size;
            SN_SDIR[j].loop -= size;
        }
    e = {};
    SAMP_TOP -= size;
    SN_FLUSH();
}

// ---- directories and the internal update ----

void SnTarget::SN_SEND_SDIR()
{
    std::array<uint8_t, SN_SDIR_BYTES> blk{};
    blk[0] = SN_SLOTS;
    size_t at = 1;
    auto put16 = [&](uint32_t v) {
        blk[at++] = static_cast<uint8_t>(v & 0xFF);
        blk[at++] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    // A free slot's start reads back as address 0 (0 - 0x1345 modulo 65536).
    for (const sdir_entry& e : SN_SDIR) {
        // A start of 0x3000 goes out as 0x1CBB. The count byte and 32 slots of 4 bytes fill the
        // 0x81 bytes exactly.
        put16((e.start - SN_SDIR_BASE) & 0xFFFF);
        put16((e.loop - SN_SDIR_BASE) & 0xFFFF);
    }
    SN_SENDBLK(blk, SN_SDIR_AT);
}

void SnTarget::SN_SEND_PDIR()
{
    std::array<uint8_t, 2 * SN_PATTERNS> blk{};
    size_t at = 0;
    for (uint32_t a : SN_PDIR) {
        // The first pattern, at 0x13C5, is stored as 0x02B1. An unplaced one becomes 0xEEEC, which
        // added to 0x1114 wraps back to address 0.
        const uint32_t v = (a - SN_PDIR_AT) & 0xFFFF;
        blk[at++] = static_cast<uint8_t>(v & 0xFF);
        blk[at++] = static_cast<uint8_t>(v >> 8);
    }
    SN_SENDBLK(blk, SN_PDIR_AT);
}

void SnTarget::SN_INTERNAL_UPDATE()
{
    // The update ends a run of sends: the next run says its refusals again.
    pattern_told_ = memory_told_ = patch_told_ = false;
    // Remembered before stopping, because SN_STOP_MOD clears SN_PLAYING.
    const bool was_playing = SN_PLAYING != 0;
    if (was_playing) SN_STOP_MOD();
    for (int n = 0; n < patches.SN_NUM_PATCH(); ++n) {
        sn_patch& p = *patches.SN_FIND_PATCH(n);
        if (!p.resend) continue;
        // Cleared before the checks, so a marked patch without a usable sample or slot is not
        // tried again at the next update.
        p.resend = 0;
        if (!p.samp || p.smpno >= SN_SLOTS) continue;
        const int k = p.smpno;
        const sdir_entry& e = SN_SDIR[static_cast<size_t>(k)];
        if (e.start == 0 || !d().samples.AVAIL_SAMPLE(p.samp)) continue;
        // At an unchanged length the data are overwritten in place and no other sample moves; only
        // the loop start may differ.
        if (SLOT_END(k) - e.start == p.samp->len) {
            SN_SDIR[static_cast<size_t>(k)].loop = e.start + p.samp->rep;
            SN_SENDBLK(std::span<const uint8_t>(p.samp->buf, p.samp->len), e.start);
        } else {
            // Its size changed: it takes its slot again at the new size.
            SN_DELETE_SAMPLE(k);
            if (place_sample(k, p.samp) < 0) {
                // No room any more: the patch plays without a sample from now on.
                p.smpno = SN_NO_SLOT;
                // The slot was freed above, so the console's copy of the patch must stop naming
                // it.
                send_patch(n);
            }
        }
    }
    SN_FLUSH();
    // The directories follow the loop because resending a sample at a new size shifts the slots
    // after it.
    SN_SEND_SDIR();
    SN_SEND_PDIR();
    SN_FLUSH();
    SN_SENDBYTE(host::SNES_CMD_HEADER);
    SN_SENDWORD(SN_MODULE);
    SN_FLUSH();
    if (was_playing) SN_PLAY_MOD();
}

}  // namespace targets
