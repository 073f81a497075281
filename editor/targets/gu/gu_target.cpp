/*
 * Keeps the UltraSound patches in step in three places: the list the editor works on, the samples
 * in card memory and the records of the image being played. Adding a patch fills a sample buffer
 * and copies it to the card at the GU_CARD_USED mark, which counts 16-byte units. Playing builds
 * an image in mod_ and hands that segment to the driver, which goes on reading it. image_type_ is
 * negative while there is no image. ready_ is true only while the driver exists, and without it
 * patches can still be loaded, listed and saved.
 */
#include "editor/targets/gu/gu_target.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/drivers/gu_driver.h"
#include "editor/host/files/files.h"
#include "editor/host/ports/irq.h"
#include "editor/host/sound/pc.h"
#include "editor/samples/sample_store.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

// Rounds up to whole units: 33 bytes take 2 + 1 = 3. Adding 15 before the division instead could
// wrap for lengths near the 32-bit limit.
uint32_t units_of(uint32_t bytes) { return bytes / 16 + (bytes % 16 != 0); }

// Protracker headers store words high byte first. There is no bounds check, so the caller must
// know that at + 1 lies inside the header.
uint16_t be16(std::span<const uint8_t> h, size_t at)
{
    return static_cast<uint16_t>(h[at] << 8 | h[at + 1]);
}

std::string after_path(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

GuTarget::GuTarget(host::Pc& pc)
    : core::Target(core::mt_gravis), pc_(pc), mod_(std::make_unique<drivers::Segment>())
{
    std::memcpy(mod_->data(), GU_MAGIC, 8);
}

GuTarget::~GuTarget() { GU_KILLGRAV(); }

uint16_t GuTarget::GU_MEMTOP() const { return ready_ ? driver_->GU_MEMTOP : 0; }

// ---- life ----

bool GuTarget::GU_INITGRAV()
{
    // These settings come before the ready_ test, so a repeated call restores them without
    // touching a card already running. They also stay in place when the setup fails.
    d().pm.SET_CHANNELS(GU_CHANNELS);
    d().MOD_DIR = GU_MOD_PATH;
    d().TRACK_TARGET = 1;
    d().EQUI = GU_EQUI.data();
    d().samples.SWAPPING = 1;
    if (ready_) return true;
    GU_CARD_USED = GU_FIRST_UNIT;
    driver_ = std::make_unique<drivers::GuDriver>(pc_.board(), pc_.memory());
    driver_->GU_SET_MODE(0);
    // Without an UltraSound in the machine GU_SETUP is not called at all. Either way the driver is
    // dropped again, which keeps the rule that driver_ may be used exactly when ready_ is true.
    if (!pc_.ultrasound() || !driver_->GU_SETUP(pc_.environment())) {
        driver_.reset();
        d().ui.DIALOGUE(TXT_GU_INIT_FAILED);
        return false;
    }
    // GU_MEMTOP is the last unit, not the number of units, hence the 1 added: 0xFFFF gives 65536 *
    // 16 = 1,048,576 bytes.
    GU_MEMSIZE = (static_cast<uint32_t>(driver_->GU_MEMTOP) + 1) * 16;
    driver_->GU_SET_TIMER();
    pc_.audio().start();
    ready_ = true;
    return true;
}

void GuTarget::GU_KILLGRAV()
{
    if (!ready_) return;
    ready_ = false;
    auditioning_ = false;
    image_type_ = -1;
    // The driver object goes last, since the three calls here still go through it and the audio
    // must have stopped before it is freed.
    driver_->GU_STOP_TIMER();
    driver_->GU_STOP();
    driver_->GU_SHUTDOWN();
    pc_.audio().stop();
    driver_.reset();
}

// ---- playing ----

bool GuTarget::GU_MAKE_MOD(int type, int pattern)
{
    // The qualified name reaches the free function that does the building; unqualified, the call
    // would look up this method instead.
    const GuImage r = targets::GU_MAKE_MOD(*mod_, type, pattern, d().pm, GU_PATCHES, true);
    if (!r.ok) {
        d().ui.DIALOGUE(r.error);
        return false;
    }
    GU_MODSIZE = r.size;
    // GU_SEND_NOTE and GU_GIVE_PATCH compare against this count to tell whether a patch is newer
    // than the image.
    image_patches_ = r.numptch;
    return true;
}

bool GuTarget::GU_PLAY_MOD(int type, int pattern, int start)
{
    if (!ready_) {
        d().ui.DIALOGUE(TXT_GU_UNAVAILABLE);
        return false;
    }
    // The engine lets go of the image before it is written again.
    driver_->GU_STOP();
    // Cleared before the build, so that after a failed one no note or patch record is sent to a
    // half-written image. Callers that want auditioning_ to survive must save it and set it again.
    image_type_ = -1;
    auditioning_ = false;
    if (!GU_MAKE_MOD(type, pattern)) return false;
    image_type_ = type;
    driver_->GU_INIT(*mod_, static_cast<uint16_t>(std::clamp(start, 0, 0xFFFF)));
    return true;
}

void GuTarget::GU_STOP_MOD()
{
    auditioning_ = false;
    image_type_ = -1;
    if (ready_) driver_->GU_STOP();
}

// Patches are numbered from 1 here, unlike the list's indexes: with 3 records in the image, patch
// 4 is the first that needs a rebuild.
void GuTarget::GU_SEND_NOTE(int column, int note, int patch)
{
    if (!ready_ || image_type_ < 0 || column < 0 || column >= GU_CHANNELS) return;
    // A patch made after the audition image was built: build it again with every patch.
    if (image_type_ == GU_IMAGE_AUDITION && patch > image_patches_ && patch <= GU_NUM_PATCH())
        if (!GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0)) return;
    // The note goes in the low byte and the patch in the high one: note 0x31 with patch 2 is sent
    // as 0x0231.
    driver_->GU_PLAY_NOTE(static_cast<uint16_t>(column),
                          static_cast<uint16_t>((note & 0xFF) | (patch & 0xFF) << 8), 0);
}

void GuTarget::GU_ENABLE_CHANNEL(int c)
{
    // Columns and mask bits run in opposite directions: with 14 columns on the line, column 0 is
    // bit 13 and column 13 is bit 0. A set bit silences the channel.
    const int bit = d().pm.PW_ON_LINE - c - 1;
    if (!ready_ || c < 0 || bit < 0 || bit >= 16) return;
    driver_->GU_CHANDIS().fetch_and(static_cast<uint16_t>(~(1u << bit)));
}

void GuTarget::GU_DISABLE_CHANNEL(int c)
{
    const int bit = d().pm.PW_ON_LINE - c - 1;
    if (!ready_ || c < 0 || bit < 0 || bit >= 16) return;
    driver_->GU_CHANDIS().fetch_or(static_cast<uint16_t>(1u << bit));
}

void GuTarget::GU_TRACK_GRAV()
{
    if (!ready_) return;
    d().TRK_PATPOS = static_cast<int16_t>(driver_->GU_PATPOS());
    // The header holds the offset of the pattern list within the segment, and the play index is
    // added to it: a list at 0x40 and index 3 read the byte at 0x43.
    const uint16_t plist = drivers::rd16(*mod_, drivers::hdr_plist);
    d().TRK_PATNO = drivers::rd8(*mod_, static_cast<uint16_t>(plist + driver_->GU_PLIDX()));
    // By voice, as the display reads them: column 0 (voice 13) is shown first.
    const auto* meters = driver_->GU_EQUI();
    // Each meter stands alone and is only displayed, so no ordering between the loads is needed.
    for (int v = 0; v < GU_CHANNELS; ++v)
        GU_EQUI[static_cast<size_t>(v)] = meters[v].load(std::memory_order_relaxed);
}

// ---- card memory ----

bool GuTarget::upload(gu_patch& p)
{
    // Cleared first and set only after the transfer has finished, so every failure leaves the
    // patch marked as absent from the card and GU_CARD_USED where it was.
    p.on_card = false;
    if (!ready_ || !p.samp) return false;
    const uint32_t len = GU_SAMPLE_BYTES(p.samp);
    // Card addresses are 16-bit unit numbers. A mark of 65536 would be cast to 0 and the sample
    // would land at the start of card memory.
    if (GU_CARD_USED > 0xFFFF) return false;
    if (len == 0) {
        p.gstrt = static_cast<uint16_t>(GU_CARD_USED);
        p.on_card = true;
        return true;
    }
    // Resident for the transfer, and left alone until it is done.
    if (!d().samples.AVAIL_SAMPLE(p.samp)) return false;
    const std::optional<uint16_t> u =
        driver_->GU_SEND_SAMPLE(p.samp->buf, len, static_cast<uint16_t>(GU_CARD_USED));
    if (!u) return false;
    if (!driver_->GU_WAIT_SAMPLE()) return false;
    p.gstrt = *u;
    p.on_card = true;
    // Counted from the unit the driver returned, not the one asked for: 100 bytes at unit 20 take
    // 7 units, so the mark becomes 27.
    GU_CARD_USED = *u + units_of(len);
    return true;
}

// Closes the gap a deleted patch leaves, relying on samples lying on the card in list order. With
// samples at units 20, 25 and 28, deleting the second puts the mark back to 25 and sends the third
// there. A patch whose upload fails stays in the list with on_card false.
void GuTarget::compact_from(size_t from)
{
    GU_CARD_USED = GU_FIRST_UNIT;
    for (size_t i = from; i-- > 0;) {
        const gu_patch& p = GU_PATCHES[i];
        if (p.samp && p.on_card) {
            GU_CARD_USED = p.gstrt + units_of(GU_SAMPLE_BYTES(p.samp));
            break;
        }
    }
    for (size_t i = from; i < GU_PATCHES.size(); ++i)
        if (GU_PATCHES[i].samp) upload(GU_PATCHES[i]);
}

bool GuTarget::room_for_patch()
{
    if (GU_NUM_PATCH() < GU_MAX_PATCHES) return true;
    d().ui.DIALOGUE(TXT_GU_TOO_MANY_PATCHES);
    return false;
}

// ---- patches ----

int GuTarget::GU_EMPTY_PATCH()
{
    if (!room_for_patch()) return -1;
    try {
        GU_PATCHES.emplace_back();
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE(TXT_GU_NO_PATCH_MEMORY);
        return -1;
    }
    return GU_NUM_PATCH() - 1;
}

// The pointer must not be kept while patches are added or deleted, as the list may move its
// elements.
gu_patch* GuTarget::GU_FIND_PATCH(int n)
{
    return n >= 0 && n < GU_NUM_PATCH() ? &GU_PATCHES[static_cast<size_t>(n)] : nullptr;
}

// Returns the new patch's index, or -1 with the list unchanged. Once NEW_SAMPLE has succeeded the
// sample belongs to this method, so each later failure has to kill it; only the final push_back
// hands it to the list.
int GuTarget::GU_NEW_PATCH()
{
    ui::Ui& ui = d().ui;
    samples::SampleStore& st = d().samples;
    if (!room_for_patch()) return -1;
    const char* chosen = ui.FILE_REQUEST(GU_SMP_PATH, "*.*", "Sample to load");
    if (!chosen) return -1;
    const std::string path = chosen;
    const int16_t type = st.DETERMINE_SAMPLE_TYPE(path.c_str());
    // BRR data are the Super NES's: the card plays PCM only.
    if (type < 0 || type == samples::brr) {
        ui.DIALOGUE(TXT_GU_UNKNOWN_TYPE);
        return -1;
    }
    samples::sample* s = st.NEW_SAMPLE(path.c_str(), static_cast<samples::sample_type>(type), 8);
    if (!s) {
        ui.DIALOGUE("Cannot read the sample file\n" + after_path(path));
        return -1;
    }
    if (!st.ALLOC_BUF(s, s->len)) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(TXT_GU_PT_NO_MEMORY);
        return -1;
    }
    bool read = false;
    {
        ui::chunk_ptr msg = ui.MESSAGE(TXT_GU_LOADING);
        // CLOSESAMP follows whether or not the read worked, and the screen under the message is
        // put back before an error dialogue can open.
        read = st.OPENSAMP(s) && st.READSAMP(s, s->len);
        st.CLOSESAMP(s);
        ui.SCR_RESTORE(std::move(msg));
    }
    if (!read) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE("The sample file could not be read\n" + after_path(path));
        return -1;
    }
    // Must come before the upload, because the card's copy is made from this same buffer.
    if (s->t == samples::raw_unsigned) st.MAKE_SIGNED(s);
    // rep is limited first, so that the unsigned len - rep cannot wrap. With len 1000, rep 900 and
    // rlen 300 the loop becomes 900 and 100.
    s->rep = std::min(s->rep, s->len);
    s->rlen = std::min(s->rlen, s->len - s->rep);

    gu_patch p;
    p.samp = s;
    const uint32_t len = GU_SAMPLE_BYTES(s);
    if (ready_ && !upload(p)) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(TXT_GU_NO_CARD_ROOM);
        return -1;
    }
    p.vol = 255;
    if (s->rlen != 0) {
        p.flags = GU_BIT_LOOP;
        // Card positions carry 9 fraction bits, so one sample step is 512. glen holds the end
        // position, not a length: rep 100 and rlen 50 give 150 << 9 = 76800.
        p.grep = s->rep << 9;
        p.glen = (s->rep + s->rlen) << 9;
    } else {
        p.flags = 0;
        p.grep = 0;
        p.glen = len << 9;
    }
    p.set_length(len);
    p.name = after_path(path).substr(0, GU_NAME_MAX);
    try {
        GU_PATCHES.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(TXT_GU_NO_PATCH_MEMORY);
        return -1;
    }
    return GU_NUM_PATCH() - 1;
}

// Returns the index to select next: the patch before the deleted one, 0 after deleting the first,
// -1 when none is left. An index out of range deletes nothing.
int GuTarget::GU_DELETE_PATCH(int n)
{
    if (n < 0 || n >= GU_NUM_PATCH()) return GU_NUM_PATCH() > 0 ? 0 : -1;
    const size_t i = static_cast<size_t>(n);
    samples::sample* s = GU_PATCHES[i].samp;
    const bool had_card = s && GU_PATCHES[i].on_card;
    GU_PATCHES.erase(GU_PATCHES.begin() + n);
    if (s) d().samples.KILL_SAMPLE(s);
    // A patch that held no card memory leaves the card as it is.
    if (had_card) compact_from(i);
    // An image playing holds the old records: where the samples were.
    if (image_type_ == GU_IMAGE_AUDITION) {
        // GU_PLAY_MOD clears auditioning_, so it is carried across the rebuild by hand.
        const bool was = auditioning_;
        if (GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0)) auditioning_ = was;
    } else if (image_type_ >= 0) {
        GU_STOP_MOD();
    }
    if (GU_PATCHES.empty()) return -1;
    return n == 0 ? 0 : n - 1;
}

void GuTarget::GU_GIVE_PATCH(int n, const gu_patch& patch)
{
    if (!ready_ || image_type_ < 0 || n < 0) return;
    if (n >= image_patches_) {
        if (image_type_ == GU_IMAGE_AUDITION && n < GU_NUM_PATCH()) {
            const bool was = auditioning_;
            if (GU_PLAY_MOD(GU_IMAGE_AUDITION, 0, 0)) auditioning_ = was;
        }
        return;
    }
    // Built while interrupts are still on, so that they are off only for the short copy. Without
    // that lock, which lasts to the end of the method, the engine could read a record half old and
    // half new.
    const auto rec = GU_PATCH_RECORD(patch, !patch.on_card);
    host::InterruptsOff off(pc_.irq());
    const uint16_t ptch = drivers::rd16(*mod_, drivers::hdr_ptch);
    std::memcpy(mod_->data() + ptch + GU_RECORD_BYTES * n, rec.data(), rec.size());
}

bool GuTarget::GU_ADD_PT_PATCH(std::span<const uint8_t> header, std::span<const uint8_t> data,
                               float vscale)
{
    ui::Ui& ui = d().ui;
    samples::SampleStore& st = d().samples;
    // Covers all the fixed offsets read below, the last being the loop length word at 28 and 29.
    if (header.size() < 30) return false;
    if (!room_for_patch()) return false;
    // The name ends at byte 21 at the latest.
    const auto name_end = std::find(header.begin(), header.begin() + 21, uint8_t{0});
    const std::string name(header.begin(), name_end);
    // A sample the file cuts short keeps what the file holds.
    const uint32_t len =
        std::min<uint32_t>(be16(header, 22) * 2u, static_cast<uint32_t>(data.size()));
    // An empty sample still takes a place in the list, because pattern cells name samples by
    // number and the later ones would otherwise shift down.
    if (len == 0) {
        const int i = GU_EMPTY_PATCH();
        if (i < 0) return false;
        GU_PATCHES[static_cast<size_t>(i)].name = "Unused";
        return true;
    }
    gu_patch p;
    p.name = name;
    const uint32_t start = be16(header, 26) * 2u, loop = be16(header, 28) * 2u;
    uint32_t rep = 0, rlen = 0;
    // The format marks an unlooped sample by a loop length of 0 or 1 word, so 0 or 2 bytes here.
    // Otherwise the loop is cut to the data: start 800 and loop 600 in 1000 bytes give rep 800,
    // rlen 200. A start at or past the end leaves rlen 0 and the sample plays once.
    if (loop != 0 && loop != 2) {
        rep = std::min(start, len);
        rlen = std::min(loop, len - rep);
    }
    if (rlen != 0) {
        p.flags = GU_BIT_LOOP;
        p.grep = rep << 9;
        p.glen = (rep + rlen) << 9;
    } else {
        rep = 0;
        p.glen = (len - 1) << 9;
    }
    p.set_length(len);
    // Clamped before the cast, since the byte could not hold the result: volume 64 at a scale of 4
    // gives 256, stored as 255.
    p.vol = static_cast<uint8_t>(std::clamp(std::floor(header[25] * vscale), 0.0f, 255.0f));

    samples::sample* s = st.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
    if (!s) return false;
    s->len = len;
    s->rep = rep;
    s->rlen = rlen;
    if (!st.ALLOC_BUF(s, len)) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(TXT_GU_PT_NO_MEMORY);
        return false;
    }
    std::memcpy(s->buf, data.data(), len);
    p.samp = s;
    if (ready_ && !upload(p)) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(TXT_GU_PT_NO_ROOM);
        return false;
    }
    GU_PATCHES.push_back(std::move(p));
    return true;
}

void GuTarget::GU_KILL_PATCHES()
{
    // Nothing may go on playing what is taken away.
    if (image_type_ >= 0) GU_STOP_MOD();
    for (gu_patch& p : GU_PATCHES)
        if (p.samp) d().samples.KILL_SAMPLE(p.samp);
    GU_PATCHES.clear();
    // Card memory is released just by moving the mark back; later uploads write over the old
    // samples.
    GU_CARD_USED = GU_FIRST_UNIT;
}

// ---- module files ----

bool GuTarget::GU_SAVE_MODULE(const std::string& fname)
{
    ui::Ui& ui = d().ui;
    // Both files would then have the same name, and the info file would replace the module just
    // written.
    if (CHANGE_EXT(fname, ".INF") == fname) {
        ui.DIALOGUE(std::string(TXT_GU_SAVE_FAILED) + "\nA module file cannot end in .INF");
        return false;
    }
    const GuModuleFile f = GU_MODULE_BYTES(d().pm, GU_PATCHES, d().samples);
    if (!f.ok) {
        ui.DIALOGUE(std::string(TXT_GU_SAVE_FAILED) + "\n" + f.error);
        return false;
    }
    std::string error;
    // The module is written first, so a false return can also mean that it was saved and only its
    // .INF file was not.
    if (!host::save_file(fname, f.bytes, error) ||
        !host::save_file(CHANGE_EXT(fname, ".INF"), GU_INFO_FILE(d().pm.MODNAME, GU_PATCHES),
                         error)) {
        ui.DIALOGUE(std::string(TXT_GU_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool GuTarget::GU_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info)
{
    ui::Ui& ui = d().ui;
    samples::SampleStore& st = d().samples;
    GuLoaded m;
    std::string error;
    // Parsed in full before anything is dropped: a file that is refused leaves the present song
    // and patches as they were.
    if (!GU_PARSE_MODULE(file, info, GU_CHANNELS, m, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    GU_KILL_PATCHES();
    core::PatternModel& pm = d().pm;
    pm.KILL_PATTERNS();
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    // The editor is left with at least one pattern, and with a reset list if the file's is empty
    // or not accepted.
    if (pm.NOPATT == 0) pm.APPEND_NEW_PATTERN();
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
    if (m.modname) pm.MODNAME = *m.modname;

    // Each kind of failure is told once per load, not for every sample it strikes.
    bool told_memory = false, told_card = false;
    for (size_t i = 0; i < m.patches.size(); ++i) {
        gu_patch p = std::move(m.patches[i]);
        p.samp = nullptr;
        p.on_card = false;
        const std::span<const uint8_t> data = m.data[i];
        if (!data.empty()) {
            samples::sample* s = st.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
            if (s) {
                GU_LOADED_LOOP(p, s->rep, s->rlen);
                s->len = static_cast<uint32_t>(data.size());
            }
            if (!s || !st.ALLOC_BUF(s, s->len)) {
                if (s) st.KILL_SAMPLE(s);
                if (!told_memory) ui.DIALOGUE(TXT_GU_LOAD_NO_MEMORY);
                told_memory = true;
                // Kept without its sample: nothing to play, nothing to save.
                p.set_length(0);
                p.glen = p.grep = 0;
                p.flags = static_cast<uint8_t>(p.flags & ~(GU_BIT_LOOP | GU_BIT_BIDI));
            } else {
                std::memcpy(s->buf, data.data(), data.size());
                p.samp = s;
                // A patch that finds no card room keeps its sample in main memory, so it can still
                // be saved.
                if (ready_ && !upload(p)) {
                    if (!told_card) ui.DIALOGUE(TXT_GU_NO_CARD_ROOM);
                    told_card = true;
                }
            }
        }
        // Added even when its sample failed, so the patch numbers in the patterns still fit. The
        // load then returns true all the same.
        GU_PATCHES.push_back(std::move(p));
    }
    return true;
}

void GuTarget::GU_MODULE_INFO()
{
    ui::Ui& ui = d().ui;
    ui::chunk_ptr box = ui.SCR_STORE(25, 11, 31, 9);
    ui.SCRBOX(25, 11, 30, 8, "Module Info");
    char buf[64];
    // 64 units of 16 bytes make 1K, and the division rounds down: 1000 units show as 15k.
    std::snprintf(buf, sizeof buf, "GUS mem used : %dk", static_cast<int>(GU_CARD_USED / 64));
    ui.CX = 27;
    ui.CY = 12;
    ui.SCRPRINT(buf);
    // Signed, because the used mark can exceed GU_MEMSIZE when no card was set up; the display
    // then shows 0 instead of a huge number.
    const long free_bytes = static_cast<long>(GU_MEMSIZE) - 16L * static_cast<long>(GU_CARD_USED);
    std::snprintf(buf, sizeof buf, "GUS mem free : %ldk", std::max(free_bytes, 0L) / 1024);
    ui.CX = 27;
    ui.CY = 13;
    ui.SCRPRINT(buf);
    // Extended keys arrive as 0 followed by a second code, which must be taken too or the next
    // reader would get it as a key.
    if (ui.READ_KEY() == 0) ui.READ_KEY();
    ui.SCR_RESTORE(std::move(box));
}

}  // namespace targets
