// Patches of the Super NES: the edit form, patches of sample files and of Protracker samples,
// and the module's patches killed.
#include "editor/targets/sn/sn_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "editor/core/module_files.h"
#include "editor/host/files/files.h"
#include "editor/samples/brr.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/ui/ui.h"

namespace targets {

// Turns samples into patches and moves patch settings between their packed bytes and the edit
// form. Both ways of making a patch take the same path: raw data go into a sample, MAKERAW and
// SN_MAKE_BRR convert them, SN_SEND_SAMPLE looks for a slot, and the patch joins
// patches.SN_PATCHES; a file that is BRR already skips the conversion. SN_UNPACK_PATCH fills the
// form, and SnTarget::SN_PACK_PATCH takes it back together with loop and name. Patches, the
// SN_SDIR directory and SAMP_TOP describe one state, so SN_KILL_PATCHES resets them together.
const char ARTIME[] =
    " 4.1 s"
    " 2.6 s"
    " 1.5 s"
    " 1.0 s"
    "640 ms"
    "380 ms"
    "260 ms"
    "160 ms"
    " 96 ms"
    " 64 ms"
    " 40 ms"
    " 24 ms"
    " 16 ms"
    " 10 ms"
    "  6 ms"
    "  0 ms";
const char DRTIME[] =
    " 1.2 s"
    "740 ms"
    "440 ms"
    "290 ms"
    "180 ms"
    "110 ms"
    " 74 ms"
    " 37 ms";
const char SLRATIO[] =
    "1/8"
    "2/8"
    "3/8"
    "4/8"
    "5/8"
    "6/8"
    "7/8"
    " 1 ";
// The hex escape ends at the space after it; a hex digit there would be read as part of the
// escape.
const char SRTIME[] =
    "  \xEC   "
    " 38 s "
    " 28 s "
    " 24 s "
    " 19 s "
    " 14 s "
    " 12 s "
    "9.4 s "
    "7.1 s "
    "5.9 s "
    "4.7 s "
    "3.5 s "
    "2.9 s "
    "2.4 s "
    "1.8 s "
    "1.5 s "
    "1.2 s "
    "880 ms"
    "740 ms"
    "590 ms"
    "440 ms"
    "370 ms"
    "290 ms"
    "220 ms"
    "180 ms"
    "150 ms"
    "110 ms"
    " 92 ms"
    " 74 ms"
    " 55 ms"
    " 37 ms"
    " 18 ms";

// Entry i starts at i * width with no separator, so a text one character short would shift all the
// entries after it. Here 16 * 6 characters and the closing NUL make 97.
static_assert(sizeof ARTIME == AR_ENTRIES * TIME_WIDTH + 1);
static_assert(sizeof DRTIME == DR_ENTRIES * TIME_WIDTH + 1);
static_assert(sizeof SLRATIO == SL_ENTRIES * RATIO_WIDTH + 1);
static_assert(sizeof SRTIME == SR_ENTRIES * TIME_WIDTH + 1);

std::string SN_NAME(const char* s, size_t n, size_t max)
{
    // Without a NUL, find returns s + n, so the third bound is then n itself and nothing past the
    // buffer is read.
    const size_t len = std::min({n, max, static_cast<size_t>(std::find(s, s + n, '\0') - s)});
    return std::string(s, len);
}

sn_patch SN_EMPTY_PATCH(const std::string& name)
{
    sn_patch p;
    p.name = SN_NAME(name.data(), name.size());
    return p;
}

void SN_UNPACK_PATCH(const sn_patch& p, sn_epatch& ep)
{
    ep.lvol = p.lvol;
    ep.rvol = p.rvol;
    ep.vol = p.vol;
    // For example ad 0xEF gives ar 15 and dr 6, and sr 0xE0 gives sl 7 and sr 0. The top bit of ad
    // has no field in the form.
    ep.ar = p.ad & 0x0F;
    ep.dr = (p.ad >> 4) & 7;
    ep.sl = p.sr >> 5;
    ep.sr = p.sr & 0x1F;
    if (p.samp) {
        ep.slen = p.samp->len;
        ep.srep = p.samp->rep;
        ep.srlen = p.samp->rlen;
    } else {
        ep.slen = ep.srep = ep.srlen = 0;
    }
    const std::string name = p.name ? *p.name : SN_UNNAMED;
    std::memset(ep.name, 0, sizeof ep.name);
    // At most 79 of the 80 zeroed bytes are filled, so the name in the form always ends in a NUL.
    std::memcpy(ep.name, name.data(), std::min(name.size(), SN_NAME_MAX));
}

void SN_PACK_SETTINGS(const sn_epatch& ep, sn_patch& p)
{
    p.lvol = ep.lvol;
    p.rvol = ep.rvol;
    p.vol = std::min(ep.vol, SN_MAX_LEVEL);
    // The masks keep an oversized field from spilling into its neighbour. SN_AD_ENVELOPE is set
    // anew each time because the form doesn't carry it.
    p.ad = static_cast<uint8_t>((ep.dr & 7) << 4 | (ep.ar & 0x0F) | SN_AD_ENVELOPE);
    p.sr = static_cast<uint8_t>((ep.sl & 7) << 5 | (ep.sr & 0x1F));
}

// ---- the target's patches ----

namespace {

// Where the loop of BRR data ends: the first block from rep on that has the loop flag; the
// loop's length, 0 when there is none.
uint32_t loop_length(const uint8_t* buf, uint32_t len, uint32_t rep)
{
    // rep must lie on a block boundary, or a data byte would be taken for a header. With len 28,
    // rep 9 and the flag in the header at 18, the result is 18 + 9 - 9 = 18.
    for (uint32_t at = rep; at + samples::BRR_BLOCK < len; at += samples::BRR_BLOCK)
        if (buf[at] & samples::BRR_LOOP) return at + samples::BRR_BLOCK - rep;
    return 0;
}

// A Protracker sample header: name, length, fine tune, volume, loop start, loop length.
constexpr size_t PT_HEADER = 30;

}  // namespace

uint32_t SN_LOOP_LENGTH(const uint8_t* buf, uint32_t len, uint32_t rep)
{
    return loop_length(buf, len, rep);
}

bool SN_WHOLE_BRR(const uint8_t* buf, uint32_t len)
{
    // A length of 0 fails the first test, so buf[len - 1] is never reached with it. The closing
    // byte alone, length 1, passes.
    return len % samples::BRR_BLOCK == 1 && buf[len - 1] == samples::BRR_END;
}

void SnTarget::SN_PACK_PATCH(const sn_epatch& ep, sn_patch& p)
{
    SN_PACK_SETTINGS(ep, p);
    if (p.samp) {
        samples::sample* s = p.samp;
        if (ep.srep != s->rep || ep.srlen != s->rlen) {
            // The loop goes through the store rather than straight into s, and resend and
            // INTERNAL_UPDATE are set only when it really changed.
            d().samples.MOVE_LOOP(s, ep.srep, ep.srlen);
            p.resend = 1;
            d().INTERNAL_UPDATE = 1;
        }
        // The slot check keeps SN_NO_SLOT from indexing the directory, and a start of 0 marks an
        // entry that is free. The address is built from s->rep, as it stands after MOVE_LOOP, not
        // from the form.
        if (p.smpno < SN_SLOTS && SN_SDIR[p.smpno].start != 0)
            SN_SDIR[p.smpno].loop = SN_SDIR[p.smpno].start + s->rep;
    }
    const std::string name = SN_NAME(ep.name, sizeof ep.name);
    // An emptied name is stored as none, which SN_UNPACK_PATCH then shows as "Unnamed".
    p.name = name.empty() ? std::nullopt : std::optional<std::string>(name);
}

bool SnTarget::SN_MAKE_BRR(samples::sample* s)
{
    d().samples.MAKEBRR(s);
    // Success is read from the sample's type: unless the conversion left it as brr, the callers
    // drop the sample.
    return s->t == samples::brr;
}

void SnTarget::SN_KILL_PATCHES()
{
    // Patches hold plain pointers to their samples, so the samples must be killed before the list
    // that leads to them is cleared.
    samples::SampleStore& st = d().samples;
    for (sn_patch& p : patches.SN_PATCHES)
        if (p.samp) st.KILL_SAMPLE(p.samp);
    patches.SN_PATCHES.clear();
    patches.FP_LIST.clear();
    patches.EP_LIST.clear();
    patches.SN_INIT_FILTPARM();
    patches.SN_INIT_ECHOPARM();
    // Every slot is free: what the console holds above the patterns is nobody's once the
    // directory goes to it.
    SN_SDIR = {};
    SAMP_TOP = SAMP_BOT;
    d().INTERNAL_UPDATE = 1;
    SN_CURRENT = 0;
}

// With oldp null a new patch is added and made current; otherwise only the sample of oldp is
// replaced, and its settings and name stay. Until the new sample is ready nothing of the old patch
// is touched, so cancelling or failing leaves it as it was.
bool SnTarget::SN_NEW_PATCH(sn_patch* oldp)
{
    ui::Ui& ui = d().ui;
    samples::SampleStore& st = d().samples;
    const char* picked = ui.FILE_REQUEST(SN_SMP_PATH, "*.*", "Sample to load");
    if (!picked) return false;
    const std::string fname = picked;
    const int16_t type = st.DETERMINE_SAMPLE_TYPE(fname.c_str());
    if (type == -1) {
        ui.DIALOGUE(TXT_SN_UNKNOWN_TYPE);
        return false;
    }
    samples::sample* s = st.NEW_SAMPLE(fname.c_str(), static_cast<samples::sample_type>(type), 8);
    if (!s) {
        ui.DIALOGUE(TXT_SN_READ_FAILED);
        return false;
    }
    // From here until a patch takes s over, each failure must go through this, or the sample would
    // stay in the store without an owner.
    auto fail = [&](const std::string& text) {
        st.KILL_SAMPLE(s);
        ui.DIALOGUE(text);
        return false;
    };
    if (s->len == 0) return fail(TXT_SN_EMPTY_SAMPLE);
    if (!st.ALLOC_BUF(s, s->len)) return fail(TXT_SN_NO_SAMPLE_MEM);
    bool read = false;
    {
        ui::chunk_ptr m = ui.MESSAGE(TXT_SN_LOADING);
        // READSAMP runs only after a successful open, while CLOSESAMP follows in either case.
        read = st.OPENSAMP(s) && st.READSAMP(s, s->len);
        st.CLOSESAMP(s);
        ui.SCR_RESTORE(std::move(m));
    }
    if (!read) return fail(TXT_SN_READ_FAILED);
    if (s->t == samples::brr) {
        // Taken as it is: its loop is where its flags say, from the start.
        if (!SN_WHOLE_BRR(s->buf, s->len)) return fail(TXT_SN_NOT_BRR);
        s->rep = 0;
        s->rlen = loop_length(s->buf, s->len, 0);
    } else {
        if (s->t == samples::raw_unsigned) st.MAKE_SIGNED(s);
        bool made = false;
        {
            ui::chunk_ptr m = ui.MESSAGE(TXT_SN_CONVERTING);
            st.MAKERAW(s);
            made = SN_MAKE_BRR(s);
            ui.SCR_RESTORE(std::move(m));
        }
        if (!made) return fail(TXT_SN_NO_SAMPLE_MEM);
        // The converted data beside the sample, never over it.
        const std::string side = core::CHANGE_EXT(fname, ".BRR");
        std::error_code ec;
        // The name test catches a source already called .BRR, and equivalent catches another path
        // to the same file. If side doesn't exist yet, equivalent returns false through ec instead
        // of throwing, and the file is written. A failed save is only reported; the patch is still
        // made.
        if (side != fname && !std::filesystem::equivalent(side, fname, ec)) {
            std::string error;
            if (!host::save_file(side, std::span<const uint8_t>(s->buf, s->len), error))
                ui.DIALOGUE(std::string(TXT_SN_SIDE_FAILED) + "\n" + error);
        }
    }
    int index = 0;
    if (oldp) {
        // The new sample is ready: the old one gives up its slot and goes.
        index = static_cast<int>(oldp - patches.SN_PATCHES.data());
        SN_DELETE_SAMPLE(oldp->smpno);
        if (oldp->samp) st.KILL_SAMPLE(oldp->samp);
        oldp->samp = s;
        oldp->resend = 0;
        const int slot = SN_SEND_SAMPLE(s);
        // Finding no slot is no failure here: the patch keeps its sample and is marked SN_NO_SLOT.
        oldp->smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
    } else {
        sn_patch p;
        p.lvol = p.rvol = SN_DEF_VOL;
        p.vol = SN_DEF_LEVEL;
        p.ad = SN_DEF_AD;
        p.sr = SN_DEF_SR;
        p.samp = s;
        p.name = SN_UNNAMED;
        const int slot = SN_SEND_SAMPLE(s);
        p.smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
        index = patches.SN_ADD_PATCH(std::move(p));
        SN_CURRENT = index;
    }
    d().CHANGE_PTCH(index);
    return true;
}

// Returns 0 only when memory or the conversion fails. A sample without data still adds a patch,
// which keeps patch numbers in step with the file's sample numbers; a header that is too short
// adds none.
int16_t SnTarget::SN_ADD_PT_PATCH(std::span<const uint8_t> ptinf, std::span<const uint8_t> data,
                                  float vscale)
{
    if (ptinf.size() < PT_HEADER) return 1;
    // Header words are big-endian and count 16-bit units, hence the doubling below: bytes 01 00 at
    // 22 are 256 words, 512 bytes.
    auto word = [&](size_t at) { return static_cast<uint32_t>(ptinf[at] << 8 | ptinf[at + 1]); };
    const std::string name = SN_NAME(reinterpret_cast<const char*>(ptinf.data()), 22, SN_PT_NAME);
    const uint32_t length = 2 * word(22);
    if (length == 0 || data.empty()) {
        // A sample the file holds nothing of is as good as unused, but keeps its name.
        d().CHANGE_PTCH(patches.SN_ADD_PATCH(SN_EMPTY_PATCH(length == 0 ? SN_UNUSED : name)));
        return 1;
    }
    samples::SampleStore& st = d().samples;
    samples::sample* s = st.NEW_SAMPLE(nullptr, samples::raw_signed, 8);
    // The file may end inside the sample: it keeps the bytes there.
    const uint32_t len = std::min<uint32_t>(length, static_cast<uint32_t>(data.size()));
    char msg[160];
    if (!s || !st.ALLOC_BUF(s, len)) {
        if (s) st.KILL_SAMPLE(s);
        std::snprintf(msg, sizeof msg, TXT_SN_NO_PT_MEM, name.c_str(), static_cast<int>(length));
        d().ui.DIALOGUE(msg);
        return 0;
    }
    s->len = len;
    uint32_t rep = 2 * word(26), rlen = 2 * word(28);
    // A loop of a word or less is none; one that leaves the sample ends with it.
    if (rlen <= 2 || rep >= len) rep = rlen = 0;
    // rep is below len or was just set to 0, so the subtraction can't wrap. With len 1000, rep 800
    // and rlen 400, the loop is cut to 200.
    rlen = std::min(rlen, len - rep);
    s->rep = rep;
    s->rlen = rlen;
    sn_patch p;
    p.name = name;
    p.lvol = p.rvol = SN_DEF_VOL;
    const double v = std::trunc(static_cast<double>(ptinf[25]) * static_cast<double>(vscale));
    // Clamped before the cast, since converting a double outside the range of uint8_t is
    // undefined. Volume 64 at scale 2 gives 128 and is held at 127; 33 at 1.5 gives 49.
    p.vol = static_cast<uint8_t>(std::clamp(v, 0.0, static_cast<double>(SN_MAX_LEVEL)));
    p.ad = SN_DEF_AD;
    p.sr = SN_DEF_SR;
    {
        std::snprintf(msg, sizeof msg, TXT_SN_PT_LOADING, name.c_str());
        ui::chunk_ptr m = d().ui.MESSAGE(msg);
        std::memcpy(s->buf, data.data(), len);
        st.MAKERAW(s);
        const bool made = SN_MAKE_BRR(s);
        d().ui.SCR_RESTORE(std::move(m));
        if (!made) {
            // No patch refers to s yet, so it has to be killed here.
            st.KILL_SAMPLE(s);
            std::snprintf(msg, sizeof msg, TXT_SN_NO_PT_MEM, name.c_str(),
                          static_cast<int>(length));
            d().ui.DIALOGUE(msg);
            return 0;
        }
    }
    p.samp = s;
    const int slot = SN_SEND_SAMPLE(s);
    p.smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
    d().CHANGE_PTCH(patches.SN_ADD_PATCH(std::move(p)));
    return 1;
}

}  // namespace targets
