/*
 * Builds, reads back and reports on the Super NES module file and the info file beside it. Saving
 * crunches the patterns, works out every section offset and only then emits bytes, so a module
 * that does not fit the layout yields an error instead of output. Loading runs the other way: the
 * parser checks the bytes into a separate SnLoaded, and the target drops its current module once
 * that has succeeded. Sample spans in SnLoaded point into the caller's file bytes, which therefore
 * have to stay alive until the load has copied them.
 */
#include "editor/targets/sn/sn_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/core/crunch.h"
#include "editor/core/module_files.h"
#include "editor/host/files/files.h"
#include "editor/samples/brr.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/sn/sn_edit.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/ui/ui.h"

namespace targets {

namespace {

constexpr uint32_t U16_MAX = 0xFFFF;

// Fills a message that takes a number and perhaps a text; a format without %s just ignores s. The
// result is cut at 199 characters.
std::string format(const char* fmt, int n, const char* s = "")
{
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, n, s);
    return buf;
}

// A missing name still writes its NUL, so the n-th string after the module name belongs to the
// n-th patch.
void put_name(std::vector<uint8_t>& f, const std::optional<std::string>& name, size_t max)
{
    if (name) {
        const std::string n = SN_NAME(name->data(), name->size(), max);
        f.insert(f.end(), n.begin(), n.end());
    }
    f.push_back(0);
}

}  // namespace

// Moves past the whole name even when it returns a shortened one: 200 characters with max 79 give
// 79 back, yet pos_ advances by 201. A last name without NUL runs to the end of the data, and the
// call after it gives nullopt.
std::optional<std::string> SnNameReader::next(size_t max)
{
    if (pos_ >= info_.size()) return std::nullopt;
    const auto begin = info_.begin() + static_cast<long>(pos_);
    const auto nul = std::find(begin, info_.end(), 0);
    const size_t len = static_cast<size_t>(nul - begin);
    pos_ += len + 1;
    return std::string(begin, begin + static_cast<long>(std::min(len, max)));
}

std::vector<sn_sdir_pair> MAKE_SAMP_DIR(const SnPatches& pl)
{
    std::vector<sn_sdir_pair> dir;
    // Offsets count from the byte after K, so the first sample begins right behind the directory.
    // With three patches that is 12, and lengths 19, none, 28 give starts 12, 0, 31. A real start
    // is thus at least 4, which leaves 0 free to mean no sample.
    uint32_t a = static_cast<uint32_t>(SN_SDIR_ENTRY * pl.SN_PATCHES.size());
    for (const sn_patch& p : pl.SN_PATCHES) {
        if (p.samp) {
            dir.push_back({a, a + p.samp->rep});
            a += p.samp->len;
        } else {
            dir.push_back({0, 0});
        }
    }
    return dir;
}

// Works in a local buffer and moves it to out as the last step, so a refusal leaves out as it was.
// total is set before the 16-bit check, but not when the patch count, the list or a pattern is
// refused.
bool SN_MODULE_FILE(const core::PatternModel& pm, const SnPatches& pl, samples::SampleStore& st,
                    bool with_patches, std::vector<uint8_t>& out, uint64_t& total,
                    std::string& error)
{
    const size_t K = pl.SN_PATCHES.size();
    if (K > static_cast<size_t>(SN_FILE_PATCHES)) {
        error = TXT_SN_SAVE_PATCHES;
        return false;
    }
    for (int16_t e : pm.PATTLIST_ENTRIES())
        if (e < 0 || e > SN_FILE_LIST_MAX) {
            error = format(TXT_SN_SAVE_LIST, e);
            return false;
        }
    // The patterns crunched, in chain order.
    std::vector<uint8_t> pdata;
    std::vector<uint32_t> offs;
    // One scratch buffer serves every pattern; cr.size says how much of it belongs to the current
    // one.
    std::vector<uint8_t> buf(core::CRUNCH_ROOM(pm.PW_ON_LINE));
    int num = 0;
    for (const core::pattern* p = pm.PATT_ROOT.get(); p; p = p->next.get(), ++num) {
        const core::CrunchResult cr = core::CRUNCH_PATTERN(buf, *p, true);
        if (!cr.ok()) {
            error = format(TXT_SN_SAVE_PATTERN, num, core::crunch_error_text(cr.error));
            return false;
        }
        // Taken before the append, so it is the pattern's start within pdata. The directory's own
        // 2N bytes are added when the offsets are written.
        offs.push_back(static_cast<uint32_t>(pdata.size()));
        pdata.insert(pdata.end(), buf.begin(), buf.begin() + cr.size);
    }
    const uint64_t N = offs.size();
    const uint64_t P = pm.PATTLEN;
    const uint64_t plist = SN_HEADER_SIZE;
    // The extra byte is the 0xFF behind the list. With P = 3, N = 2, 100 crunched bytes, K = 2,
    // one filter and one echo: pdir 24, pdat 24 + 4 + 100 = 128, fparm 140, eparm 148, sdir 154.
    const uint64_t pdir = plist + P + 1;
    const uint64_t pdat = pdir + 2 * N + pdata.size();
    const uint64_t fparm = pdat + SN_PATCH_BYTES * K;
    const uint64_t eparm = fparm + SN_FILT_BYTES * pl.FP_LIST.size();
    const uint64_t sdir = eparm + SN_ECHO_BYTES * pl.EP_LIST.size();
    const std::vector<sn_sdir_pair> dir = MAKE_SAMP_DIR(pl);
    uint64_t samples_bytes = 0;
    for (const sn_patch& p : pl.SN_PATCHES)
        if (p.samp) samples_bytes += p.samp->len;
    total = sdir + 1 + SN_SDIR_ENTRY * K + samples_bytes;
    // Every offset is 16 bits: the last pattern's, the header's and the sample directory's.
    const uint64_t last_pattern = N ? 2 * N + offs.back() : 0;
    uint64_t last_sample = 0;
    for (const sn_sdir_pair& e : dir) last_sample = std::max<uint64_t>(last_sample, e.loop);
    // Checking three maxima is enough: sdir is the largest header offset, pattern offsets only
    // grow, and a loop offset is never below its start. The end of the last sample is not stored,
    // so it may lie beyond 65535.
    if (sdir > U16_MAX || last_pattern > U16_MAX || last_sample > U16_MAX) {
        error = TXT_SN_SAVE_LARGE;
        return false;
    }

    // Eight bytes exactly, leaving out the NUL that ends the string constant.
    std::vector<uint8_t> f(SN_MAGIC, SN_MAGIC + 8);
    f.reserve(static_cast<size_t>(with_patches ? total : sdir + 1 + SN_SDIR_ENTRY * K));
    for (uint64_t v : {plist, pdir, pdat, fparm, eparm, sdir})
        sn_put16(f, static_cast<uint32_t>(v));
    for (int16_t e : pm.PATTLIST_ENTRIES()) f.push_back(static_cast<uint8_t>(e & 0xFF));
    f.push_back(0xFF);
    for (uint32_t o : offs) sn_put16(f, static_cast<uint32_t>(2 * N + o));
    f.insert(f.end(), pdata.begin(), pdata.end());
    for (size_t i = 0; i < K; ++i) {
        auto form = SN_CONSOLE_FORM(pl.SN_PATCHES[i]);
        // Byte 4 of the form becomes the list index, in place of the slot the sample holds in this
        // session. K is at most 255, so i fits.
        form[4] = static_cast<uint8_t>(i);
        f.insert(f.end(), form.begin(), form.end());
    }
    for (const filt_parm& fp : pl.FP_LIST) f.insert(f.end(), fp.coef.begin(), fp.coef.end());
    // The parser fills an echo_parm by position from these six bytes, so both places must keep the
    // same order.
    for (const echo_parm& e : pl.EP_LIST)
        f.insert(f.end(), {e.delay, e.fb, e.mask, e.lvol, e.rvol, e.filt});
    f.push_back(static_cast<uint8_t>(K));
    for (const sn_sdir_pair& e : dir) {
        sn_put16(f, e.start);
        sn_put16(f, e.loop);
    }
    if (with_patches)
        for (const sn_patch& p : pl.SN_PATCHES) {
            if (!p.samp) continue;
            // The store is asked before buf is read; a refusal here ends the save with nothing
            // handed out.
            if (!st.AVAIL_SAMPLE(p.samp)) {
                error = "A sample could not be read back";
                return false;
            }
            f.insert(f.end(), p.samp->buf, p.samp->buf + p.samp->len);
        }
    out = std::move(f);
    return true;
}

// No count is stored: a reader has to take the module name first and then one name a patch, in
// list order.
std::vector<uint8_t> SN_INFO_FILE(const std::string& modname, const SnPatches& pl)
{
    std::vector<uint8_t> f;
    put_name(f, modname, SN_NAME_MAX);
    for (const sn_patch& p : pl.SN_PATCHES) put_name(f, p.name, SN_NAME_MAX);
    return f;
}

// Goes over the directory twice. The first pass checks the order of the entries and collects the
// patches that have a sample; the second needs that list, since a sample's length is known only
// from where the next one starts.
bool SN_PARSE_SAMPLES(std::span<const uint8_t> file, uint64_t base, uint32_t K,
                      std::vector<std::span<const uint8_t>>& brr, std::vector<uint32_t>& rep,
                      std::vector<uint32_t>& rlen, std::string& error)
{
    const uint64_t size = file.size();
    brr.assign(K, {});
    rep.assign(K, 0);
    rlen.assign(K, 0);
    if (size < base + SN_SDIR_ENTRY * K) {
        error = TXT_SN_MODULE_SHORT;
        return false;
    }
    // Any byte behind the directory means that samples are expected. Without one the directory is
    // still checked, but its entries yield no data.
    const bool with_samples = size > base + SN_SDIR_ENTRY * K;
    uint32_t prev = 0;
    std::vector<uint32_t> users;
    for (uint32_t i = 0; i < K; ++i) {
        const uint32_t start = sn_get16(file, base + SN_SDIR_ENTRY * i);
        const uint32_t loop = sn_get16(file, base + SN_SDIR_ENTRY * i + 2);
        if (start == 0) continue;
        // Starts must rise strictly and lie behind the directory, so no two samples share bytes
        // and none is empty. Together with loop >= start this keeps the later subtractions from
        // wrapping.
        if (start < SN_SDIR_ENTRY * K || start <= prev || loop < start) {
            error = TXT_SN_MODULE_BAD;
            return false;
        }
        prev = start;
        users.push_back(i);
    }
    if (!with_samples) return true;
    for (size_t u = 0; u < users.size(); ++u) {
        const uint32_t i = users[u];
        const uint64_t start = base + sn_get16(file, base + SN_SDIR_ENTRY * i);
        const uint64_t loop = base + sn_get16(file, base + SN_SDIR_ENTRY * i + 2);
        // With starts 12 and 31 the first sample is 19 bytes long; the last one takes whatever
        // remains of the file.
        const uint64_t end = u + 1 < users.size()
                                 ? base + sn_get16(file, base + SN_SDIR_ENTRY * users[u + 1])
                                 : size;
        // The second test matters for the last sample, whose end is the file size: a start beyond
        // it would make the length wrap.
        if (end > size || start >= size) {
            error = TXT_SN_MODULE_SHORT;
            return false;
        }
        const uint32_t len = static_cast<uint32_t>(end - start);
        const uint32_t r = static_cast<uint32_t>(loop - start);
        const uint8_t* b = file.data() + start;
        if (!SN_WHOLE_BRR(b, len) || r % samples::BRR_BLOCK != 0 || r >= len) {
            // Counts samples from 1, while the pattern message counts from 0.
            error = format(TXT_SN_MODULE_SAMPLE, static_cast<int>(i) + 1);
            return false;
        }
        // A view into file, not a copy.
        brr[i] = file.subspan(start, len);
        rep[i] = r;
        // The file has no field for the loop length, so it is worked out from the block data. A
        // 55-byte sample looping from 18 to its last block gives 36.
        rlen[i] = SN_LOOP_LENGTH(b, len, r);
    }
    return true;
}

// Everything is gathered in m and moved to out at the very end, so a bad file leaves out
// untouched.
bool SN_PARSE_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info, int channels,
                     SnLoaded& out, std::string& error)
{
    SnLoaded m;
    const uint64_t size = file.size();
    auto bad = [&](const std::string& text) {
        error = text;
        return false;
    };
    if (size < SN_HEADER_SIZE) return bad(TXT_SN_MODULE_SHORT);
    const uint32_t plist = sn_get16(file, 8), pdir = sn_get16(file, 10), pdat = sn_get16(file, 12),
                   fparm = sn_get16(file, 14), eparm = sn_get16(file, 16),
                   sdir = sn_get16(file, 18);
    // The order of the offsets is settled first because the sizes below are unsigned differences.
    // pdir has to leave room for one list entry and the 0xFF; the remainders make sure that each
    // table holds whole records.
    if (plist != SN_HEADER_SIZE || pdir < plist + 2 || pdat < pdir || fparm < pdat ||
        eparm < fparm || sdir < eparm || (fparm - pdat) % SN_PATCH_BYTES != 0 ||
        (eparm - fparm) % SN_FILT_BYTES != 0 || (sdir - eparm) % SN_ECHO_BYTES != 0)
        return bad(TXT_SN_MODULE_BAD);
    const uint32_t P = pdir - plist - 1;
    const uint32_t K = (fparm - pdat) / SN_PATCH_BYTES;
    if (P > static_cast<uint32_t>(core::PATTLIST_MAX) || K > static_cast<uint32_t>(SN_FILE_PATCHES))
        return bad(TXT_SN_MODULE_BAD);
    // sdir is the largest offset, so once it lies inside the file, the reads in the sections
    // before it do too.
    if (size < sdir + 1ull) return bad(TXT_SN_MODULE_SHORT);
    // The patch count is there twice, as the size of the patch table and as this byte, and both
    // must agree.
    if (file[sdir] != K) return bad(TXT_SN_MODULE_BAD);
    const uint64_t base = sdir + 1ull;
    const uint64_t data_at = base + SN_SDIR_ENTRY * K;
    if (size < data_at) return bad(TXT_SN_MODULE_SHORT);

    // The list: bytes, 0xFF only at its end.
    for (uint32_t i = 0; i < P; ++i) {
        const uint8_t e = file[plist + i];
        if (e == 0xFF) return bad(TXT_SN_MODULE_BAD);
        m.list.push_back(e);
    }
    if (file[plist + P] != 0xFF) return bad(TXT_SN_MODULE_BAD);

    // The pattern directory and the patterns, each read inside its own bytes.
    if (pdat > pdir) {
        if (pdat - pdir < 2) return bad(TXT_SN_MODULE_BAD);
        const uint32_t first = sn_get16(file, pdir);
        // The first pattern starts right behind the directory, so its offset also tells the
        // directory's size: 4 means two patterns.
        const uint32_t n = first / 2;
        if (first % 2 != 0 || n == 0 || first > pdat - pdir ||
            n > static_cast<uint32_t>(core::MAX_PATTERNS))
            return bad(TXT_SN_MODULE_BAD);
        std::vector<uint32_t> offs;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = sn_get16(file, pdir + 2 * i);
            // No offset may point into the directory, past the patterns or backwards. Equal
            // neighbours pass here and leave the decoder an empty span to judge.
            if (o < first || o > pdat - pdir || (i > 0 && o < offs.back()))
                return bad(TXT_SN_MODULE_BAD);
            offs.push_back(o);
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t end = i + 1 < n ? offs[i + 1] : pdat - pdir;
            auto p = std::make_unique<core::pattern>(channels);
            const core::UncrunchResult r =
                core::UNCRUNCH_PATTERN(file.subspan(pdir + offs[i], end - offs[i]), *p);
            if (!r.ok()) return bad(format(TXT_SN_MODULE_PATTERN, static_cast<int>(i)));
            m.patterns.push_back(std::move(p));
        }
    }

    // Patches, filters, echoes.
    SnNameReader names(info ? std::span<const uint8_t>(*info) : std::span<const uint8_t>());
    // Must come before the patch loop, as the reader hands out strings strictly in file order.
    if (info) m.modname = names.next(SN_NAME_MAX);
    for (uint32_t i = 0; i < K; ++i) {
        sn_patch p = SN_EMPTY_PATCH(SN_NO_NAMES);
        const size_t at = pdat + SN_PATCH_BYTES * i;
        p.lvol = file[at];
        p.rvol = file[at + 1];
        p.ad = file[at + 2];
        p.sr = file[at + 3];
        // Byte 4, the list index, is skipped: smpno keeps the empty patch's value until a sample
        // is sent. A volume above SN_MAX_LEVEL is lowered to it.
        p.vol = std::min(file[at + 5], SN_MAX_LEVEL);
        if (info) {
            const std::optional<std::string> name = names.next(SN_NAME_MAX);
            // An empty string means an unnamed patch, whereas an info file that has run out gives
            // SN_NO_NAMES.
            p.name = name && !name->empty() ? name : std::nullopt;
            if (!name) p.name = SN_NO_NAMES;
        }
        m.patches.push_back(std::move(p));
    }
    for (uint32_t at = fparm; at < eparm; at += SN_FILT_BYTES) {
        filt_parm fp;
        std::copy(file.begin() + at, file.begin() + at + SN_FILT_BYTES, fp.coef.begin());
        m.filters.push_back(fp);
    }
    for (uint32_t at = eparm; at < sdir; at += SN_ECHO_BYTES)
        m.echoes.push_back(
            {file[at], file[at + 1], file[at + 2], file[at + 3], file[at + 4], file[at + 5]});

    // The sample directory and the BRR data; a file that ends where they begin has none.
    if (!SN_PARSE_SAMPLES(file, base, K, m.brr, m.rep, m.rlen, error)) return false;
    out = std::move(m);
    return true;
}

// ---- the target's module files ----

bool SnTarget::SN_SAVE_MODULE(const std::string& fname, int with_patches)
{
    ui::Ui& ui = d().ui;
    std::vector<uint8_t> file;
    uint64_t total = 0;
    std::string error;
    // The bytes are complete before a file is opened, so a refused module does not touch the disk.
    if (!SN_MODULE_FILE(d().pm, patches, d().samples, with_patches != 0, file, total, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    // Only a warning, and the save goes on. total includes the samples even when with_patches is
    // 0.
    if (total > SN_SIZE_WARNING) {
        char buf[80];
        std::snprintf(buf, sizeof buf, TXT_SN_SIZE_WARNING, static_cast<long long>(total));
        ui.DIALOGUE(buf);
    }
    const std::vector<uint8_t> info = SN_INFO_FILE(d().pm.MODNAME, patches);
    char msg[200];
    std::snprintf(msg, sizeof msg, TXT_SN_SAVING, d().pm.MODNAME.c_str());
    ui::chunk_ptr m = ui.MESSAGE(msg);
    // The info file is written only after the module went through; a failure of either gives the
    // same message with its own reason.
    const bool ok = host::save_file(fname, file, error) &&
                    host::save_file(core::CHANGE_EXT(fname, ".INF"), info, error);
    ui.SCR_RESTORE(std::move(m));
    if (!ok) {
        ui.DIALOGUE(std::string(TXT_SN_CREATE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool SnTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    return SN_LOAD_MODULE(src.file, src.info);
}

bool SnTarget::SN_LOAD_MODULE(std::span<const uint8_t> file, const std::vector<uint8_t>* info)
{
    ui::Ui& ui = d().ui;
    core::PatternModel& pm = d().pm;
    SnLoaded m;
    std::string error;
    // Parsing comes before anything is killed, so a damaged file leaves the current module in
    // place.
    if (!SN_PARSE_MODULE(file, info, pm.PW_ON_LINE, m, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    SN_KILL_PATCHES();
    pm.KILL_PATTERNS();
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    // An empty list, or one the model does not accept, is replaced by the model's reset list and
    // does not fail the load.
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
    // Without an info file the previous module name stays.
    if (m.modname) pm.MODNAME = *m.modname;
    patches.FP_LIST = std::move(m.filters);
    patches.EP_LIST = std::move(m.echoes);
    samples::SampleStore& st = d().samples;
    for (size_t i = 0; i < m.patches.size(); ++i) {
        sn_patch& p = m.patches[i];
        const std::span<const uint8_t> b = m.brr[i];
        if (!b.empty()) {
            samples::sample* s = st.NEW_SAMPLE(nullptr, samples::brr, 8);
            // When memory runs out, the half-made sample is removed and the user told, but the
            // patch is still added below without it. Later patches so keep their numbers, and the
            // load counts as done.
            if (!s || !st.ALLOC_BUF(s, static_cast<uint32_t>(b.size()))) {
                if (s) st.KILL_SAMPLE(s);
                ui.DIALOGUE(TXT_SN_NO_LOAD_MEM);
            } else {
                s->len = static_cast<uint32_t>(b.size());
                s->rep = m.rep[i];
                s->rlen = m.rlen[i];
                std::memcpy(s->buf, b.data(), b.size());
                p.samp = s;
                const int slot = SN_SEND_SAMPLE(s);
                // A sample that got no slot stays with its patch, which is then marked SN_NO_SLOT.
                p.smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
            }
        }
        patches.SN_ADD_PATCH(std::move(p));
    }
    return true;
}

void SnTarget::SN_MODULE_INFO()
{
    ui::Ui& ui = d().ui;
    core::PatternModel& pm = d().pm;
    ui::chunk_ptr saved = ui.SCR_STORE(25, 10, 31, 10);
    ui.SCRBOX(25, 10, 30, 9, "Module Info");
    int with = 0;
    long sample_bytes = 0;
    for (const sn_patch& p : patches.SN_PATCHES)
        if (p.samp) {
            ++with;
            sample_bytes += static_cast<long>(p.samp->len);
        }
    const core::CrunchResult pd = pm.CALC_PDAT_SIZE();
    const long pattern_bytes = static_cast<long>(pd.size);
    // Adds up the same sections as SN_MODULE_FILE without building the file, so a change to the
    // layout has to be made in both. For the example there: 20 + 3 + 1 + 4 + 100 + 12 + 8 + 6 + 1
    // + 8 = 163.
    const long total = static_cast<long>(SN_HEADER_SIZE) + pm.PATTLEN + 1 + 2L * pm.NOPATT +
                       pattern_bytes + static_cast<long>(SN_PATCH_BYTES) * patches.SN_NUM_PATCH() +
                       static_cast<long>(SN_FILT_BYTES) * patches.SN_NUM_FILT() +
                       static_cast<long>(SN_ECHO_BYTES) * patches.SN_NUM_ECHO() + 1 +
                       static_cast<long>(SN_SDIR_ENTRY) * patches.SN_NUM_PATCH() + sample_bytes;
    int y = 11;
    auto line = [&](const char* fmt, long v) {
        ui.CX = 27;
        ui.CY = static_cast<int16_t>(y++);
        ui.SCRPRINTF(fmt, v);
    };
    // Shows the length of the pattern list, not the number of different patterns: a list 0 1 0
    // counts as 3.
    line("Patterns : %ld", pm.PATTLEN);
    line("Patches  : %ld", patches.SN_NUM_PATCH());
    line("Samples  : %ld", with);
    line("Size of pattern data : %ld", pattern_bytes);
    line("Size of sample data  : %ld", sample_bytes);
    line("Total module size : %ld", total);
    line("(SPC mem used upto : %lx)", static_cast<long>(SAMP_TOP));
    // Holds the box on the screen until a key comes; the saved area is put back afterwards.
    ui.READ_KEY();
    ui.SCR_RESTORE(std::move(saved));
}

}  // namespace targets
