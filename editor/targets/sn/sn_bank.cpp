/*
 * Turns the editor's patch list into the bytes of a bank and its ".PIN", and turns such bytes back
 * into patches. Building and parsing work in memory; the two SnTarget methods around them read or
 * write the files and show the messages. Loading goes through an SnBank that is complete and
 * checked before the first patch is added, so a refused bank leaves the list as it was. Settings
 * start at defaults, and a ".PIN" that fits then overrides them.
 */
#include "editor/targets/sn/sn_bank.h"

#include <cstdio>
#include <cstring>

#include "editor/core/module_files.h"
#include "editor/host/files/files.h"
#include "editor/samples/brr.h"
#include "editor/samples/sample_store.h"
#include "editor/targets/sn/sn_edit.h"
#include "editor/targets/sn/sn_module.h"
#include "editor/targets/sn/sn_target.h"
#include "editor/ui/ui.h"

namespace targets {

bool SN_BANK_FILES(const SnPatches& pl, samples::SampleStore& st, std::vector<uint8_t>& bank,
                   std::vector<uint8_t>& pin, std::string& error)
{
    const size_t K = pl.SN_PATCHES.size();
    // The count goes into a single byte below, so the limit has to be checked before that cast.
    if (K > static_cast<size_t>(SN_FILE_PATCHES)) {
        error = TXT_SN_BANK_PATCHES;
        return false;
    }
    const std::vector<sn_sdir_pair> dir = MAKE_SAMP_DIR(pl);
    for (const sn_sdir_pair& e : dir)
        if (e.loop > 0xFFFF) {
            error = TXT_SN_BANK_LARGE;
            return false;
        }
    std::vector<uint8_t> b{static_cast<uint8_t>(K)};
    // With two patches the entries take 8 bytes, so the first sample starts at 8, which is byte 9
    // of the file because of the count byte. A loop one block into it is stored as 17.
    for (const sn_sdir_pair& e : dir) {
        sn_put16(b, e.start);
        sn_put16(b, e.loop);
    }
    std::vector<uint8_t> p;
    for (const sn_patch& x : pl.SN_PATCHES) {
        if (x.samp) {
            // Has to succeed before buf is read. On failure only the local b and p are lost; bank
            // and pin keep what they held.
            if (!st.AVAIL_SAMPLE(x.samp)) {
                error = "A sample could not be read back";
                return false;
            }
            b.insert(b.end(), x.samp->buf, x.samp->buf + x.samp->len);
            std::vector<uint8_t> rec(SN_PIN_RECORD, 0);
            const auto form = SN_CONSOLE_FORM(x);
            std::copy(form.begin(), form.end(), rec.begin() + 4);
            p.insert(p.end(), rec.begin(), rec.end());
            sn_put32(p, x.samp->rep);
            sn_put32(p, x.samp->rlen);
        }
        // A patch without a name still writes its NUL, because parse_pin finds the next patch by
        // it.
        if (x.name) p.insert(p.end(), x.name->begin(), x.name->end());
        p.push_back(0);
    }
    bank = std::move(b);
    pin = std::move(p);
    return true;
}

namespace {

// The ".PIN" read against the bank: settings, loops and names, or false when it does not fit.
bool parse_pin(std::span<const uint8_t> pin, SnBank& b)
{
    size_t at = 0;
    // Changes go to copies first, so a misfit at a late patch does not leave the earlier ones with
    // settings from a rejected ".PIN".
    std::vector<sn_patch> patches = b.patches;
    std::vector<uint32_t> rep = b.rep, rlen = b.rlen;
    for (size_t i = 0; i < patches.size(); ++i) {
        sn_patch& p = patches[i];
        if (!b.brr[i].empty()) {
            // at never passes pin.size(), so this unsigned subtraction cannot wrap.
            if (pin.size() - at < SN_PIN_RECORD + 8) return false;
            p.lvol = pin[at + 4];
            p.rvol = pin[at + 5];
            p.ad = pin[at + 6];
            p.sr = pin[at + 7];
            p.vol = std::min(pin[at + 9], SN_MAX_LEVEL);
            const uint32_t r = sn_get32(pin, at + SN_PIN_RECORD);
            const uint32_t l = sn_get32(pin, at + SN_PIN_RECORD + 4);
            // For 19 bytes, two blocks and the closing byte, a loop at 9 of length 9 ends at 18
            // and is accepted. The sum is taken in 64 bits so that large values cannot wrap past
            // the test.
            const uint64_t len = b.brr[i].size();
            // The loop lies on whole blocks and ends before the closing byte.
            if (r % samples::BRR_BLOCK != 0 || l % samples::BRR_BLOCK != 0 ||
                static_cast<uint64_t>(r) + l > len - 1)
                return false;
            rep[i] = r;
            rlen[i] = l;
            at += SN_PIN_RECORD + 8;
        }
        const auto begin = pin.begin() + static_cast<long>(at);
        const auto nul = std::find(begin, pin.end(), 0);
        if (nul == pin.end()) return false;
        const std::string name = SN_NAME(reinterpret_cast<const char*>(pin.data() + at),
                                         static_cast<size_t>(nul - begin), SN_PIN_NAME_MAX);
        // An empty name is read as no name, the reverse of the lone NUL that SN_BANK_FILES writes.
        p.name = name.empty() ? std::nullopt : std::optional<std::string>(name);
        at += static_cast<size_t>(nul - begin) + 1;
    }
    b.patches = std::move(patches);
    b.rep = std::move(rep);
    b.rlen = std::move(rlen);
    b.names = true;
    return true;
}

sn_patch empty_of(const std::optional<std::string>& name)
{
    sn_patch p;
    p.name = name;
    return p;
}

}  // namespace

bool SN_PARSE_BANK(std::span<const uint8_t> bank, const std::vector<uint8_t>* pin, SnBank& out)
{
    if (bank.empty()) return false;
    const uint32_t K = bank[0];
    SnBank b;
    std::string error;
    // The directory begins at offset 1, behind the count. The loops found here stand unless a
    // fitting ".PIN" replaces them.
    if (!SN_PARSE_SAMPLES(bank, 1, K, b.brr, b.rep, b.rlen, error)) return false;
    // A bank without its data is none.
    for (uint32_t i = 0; i < K; ++i)
        if (sn_get16(bank, 1 + SN_SDIR_ENTRY * i) != 0 && b.brr[i].empty()) return false;
    for (uint32_t i = 0; i < K; ++i) {
        sn_patch p = SN_EMPTY_PATCH(SN_UNNAMED);
        if (!b.brr[i].empty()) {
            p.lvol = p.rvol = SN_DEF_VOL;
            p.vol = SN_DEF_LEVEL;
            p.ad = SN_DEF_AD;
            p.sr = SN_DEF_SR;
        }
        b.patches.push_back(std::move(p));
    }
    // Runs last because it walks b.patches and overrides the defaults. The result may be dropped:
    // b.names records it, and a misfit does not make the bank bad.
    if (pin) parse_pin(*pin, b);
    out = std::move(b);
    return true;
}

bool SnTarget::SN_SAVE_PATCHBANK(const std::string& fname)
{
    ui::Ui& ui = d().ui;
    std::vector<uint8_t> bank, pin;
    std::string error;
    // Both files are built in full before either is written, so a bank that is refused touches
    // nothing on disk.
    if (!SN_BANK_FILES(patches, d().samples, bank, pin, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    char msg[300];
    std::snprintf(msg, sizeof msg, TXT_SN_BANK_SAVING, fname.c_str());
    ui::chunk_ptr m = ui.MESSAGE(msg);
    // The ".PIN" is written only after the bank was saved; error then holds the reason of
    // whichever failed.
    const bool ok = host::save_file(fname, bank, error) &&
                    host::save_file(core::CHANGE_EXT(fname, ".PIN"), pin, error);
    ui.SCR_RESTORE(std::move(m));
    if (!ok) {
        ui.DIALOGUE(std::string(TXT_SN_BANK_CREATE) + "\n" + error);
        return false;
    }
    return true;
}

bool SnTarget::SN_LOAD_PATCHBANK(const std::string& fname)
{
    ui::Ui& ui = d().ui;
    std::vector<uint8_t> bank, pin;
    if (!host::read_file(fname, bank, core::MODULE_FILE_MAX)) {
        ui.DIALOGUE(TXT_SN_BANK_OPEN);
        return false;
    }
    const bool have_pin =
        host::read_file(core::CHANGE_EXT(fname, ".PIN"), pin, core::MODULE_FILE_MAX);
    // b.brr holds spans, which own no bytes, so bank has to live until the loop below has copied
    // the data.
    SnBank b;
    if (!SN_PARSE_BANK(bank, have_pin ? &pin : nullptr, b)) {
        ui.DIALOGUE(TXT_SN_BANK_BAD);
        return false;
    }
    char msg[300];
    std::snprintf(msg, sizeof msg, TXT_SN_BANK_LOADING, fname.c_str());
    ui::chunk_ptr m = ui.MESSAGE(msg);
    if (!b.names) ui.DIALOGUE(TXT_SN_NO_PIN);
    samples::SampleStore& st = d().samples;
    for (size_t i = 0; i < b.patches.size(); ++i) {
        sn_patch p = b.patches[i];
        const std::span<const uint8_t> data = b.brr[i];
        if (!data.empty()) {
            samples::sample* s = st.NEW_SAMPLE(nullptr, samples::brr, 8);
            if (!s || !st.ALLOC_BUF(s, static_cast<uint32_t>(data.size()))) {
                // A sample that got no buffer is removed again, and loading goes on with the other
                // patches.
                if (s) st.KILL_SAMPLE(s);
                // Without its sample the patch is an empty one of its name.
                p = empty_of(b.patches[i].name);
            } else {
                s->len = static_cast<uint32_t>(data.size());
                s->rep = b.rep[i];
                s->rlen = b.rlen[i];
                std::memcpy(s->buf, data.data(), data.size());
                p.samp = s;
                // The sample must be filled before it is sent. A negative slot is no failure: the
                // patch keeps its sample and is marked SN_NO_SLOT.
                const int slot = SN_SEND_SAMPLE(s);
                p.smpno = slot < 0 ? SN_NO_SLOT : static_cast<uint8_t>(slot);
            }
        } else {
            p = empty_of(b.patches[i].name);
        }
        d().CHANGE_PTCH(patches.SN_ADD_PATCH(std::move(p)));
    }
    ui.SCR_RESTORE(std::move(m));
    return true;
}

}  // namespace targets
