/*
 * Turns the editor's calls into command bytes on the PDS link, and moves modules and patches
 * between memory and disk. CV_INITCV tells the console where its module areas lie, and the later
 * commands fill them. The pattern, list and patch senders check their numbers before the first
 * byte goes out, so a refusal leaves no half command on the link. CV_PATCHES is the shared patch
 * list, and a patch's number is its index there. Loading a module parses it aside before the
 * pattern model or the patch list is touched.
 */
#include "editor/targets/cv/cv_target.h"

#include <cstdio>
#include <new>

#include "editor/core/module_files.h"

namespace targets {

namespace {

// Patch files are small (a header, 26 bytes and a name): a file larger than this is none.
constexpr size_t PATCH_READ_MAX = 65536;

// fmt must hold exactly one int conversion; text beyond 127 characters is cut.
std::string format(const char* fmt, int n)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// The info file's name: the extension of the last path part replaced, or ".INF" appended.
std::string info_name(const std::string& fname)
{
    const size_t slash = fname.find_last_of("/\\:");
    const size_t dot = fname.rfind('.');
    // A dot counts only behind the last separator: "TUNE.MOD" gives "TUNE.INF", but "a.b/TUNE"
    // gives "a.b/TUNE.INF".
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? fname.substr(0, dot) : fname) + ".INF";
}

}  // namespace

// ---- life ----

bool CvTarget::INIT()
{
    CV_INITCV();
    return true;
}

void CvTarget::CV_INITCV()
{
    link.PDS_INIT();
    out(CVC_INIT);
    out(CVC_INIT2);
    // The areas adjoin: 20 + 512 entries of 2 bytes = 1044, and 1044 + 64 patterns of 1536 bytes =
    // 99348.
    link.PDS_OUTLONG(CV_AREA_PATTLIST);
    link.PDS_OUTLONG(CV_AREA_PATTDATA);
    link.PDS_OUTLONG(CV_AREA_INSTBLK);
    d().pm.SET_CHANNELS(CV_CHANNELS);
    d().MOD_DIR = CV_MOD_PATH;
}

// ---- patches ----

int CvTarget::ADD_PATCH(cv_patch p)
{
    try {
        CV_PATCHES.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        d().ui.DIALOGUE(TXT_CV_NO_PATCH_MEMORY);
        return -1;
    }
    return CV_NUM_PATCH() - 1;
}

// The pointer leads into CV_PATCHES, so adding, clearing or loading patches can leave it dangling.
cv_patch* CvTarget::FIND_PATCH(int num)
{
    return num >= 0 && num < CV_NUM_PATCH() ? &CV_PATCHES[static_cast<size_t>(num)] : nullptr;
}

const cv_patch* CvTarget::FIND_PATCH(int num) const
{
    return num >= 0 && num < CV_NUM_PATCH() ? &CV_PATCHES[static_cast<size_t>(num)] : nullptr;
}

int CvTarget::CV_EMPTY_PATCH(const std::string& name)
{
    cv_patch p = NEW_PATCH();
    // Without a NUL, find gives npos and the length limit wins; a NUL-padded "Piano" is cut to its
    // 5 letters.
    p.name = name.substr(0, std::min(name.find('\0'), CV_NAME_MAX));
    return ADD_PATCH(std::move(p));
}

void CvTarget::CV_SCALE_VOLS(int perc)
{
    for (int i = 0; i < CV_NUM_PATCH(); ++i) {
        CV_SCALE_PATCH(CV_PATCHES[static_cast<size_t>(i)], perc);
        // Every patch is marked, even one whose levels came out the same, as at 100 percent.
        d().CHANGE_PTCH(i);
    }
}

// ---- the console ----

void CvTarget::CV_PLAY_MOD()
{
    out(CVC_PLAY);
    playing_ = true;
}

void CvTarget::CV_STOP_MOD()
{
    out(CVC_STOP);
    playing_ = false;
}

void CvTarget::CV_DISABLE_CHANNEL(int ch)
{
    out(CVC_MUTE);
    out(static_cast<uint8_t>(ch));
}

void CvTarget::CV_ENABLE_CHANNEL(int ch)
{
    out(CVC_UNMUTE);
    out(static_cast<uint8_t>(ch));
}

void CvTarget::CV_SEND_NOTE(int channel, int note, int patch)
{
    for (int b : {static_cast<int>(CVC_NOTE), channel, patch, note, 0, 0})
        out(static_cast<uint8_t>(b));
}

bool CvTarget::pattern_fits(int num)
{
    if (num >= 0 && num < CV_CONSOLE_PATTERNS) {
        // A number that fits ends the run: 64, 65, 0, 64 gives two messages, one for each 64.
        pattern_told_ = false;
        return true;
    }
    // A module of many patterns is refused pattern by pattern: said once for the whole run.
    if (!pattern_told_) d().ui.DIALOGUE(format(TXT_CV_PATTERN_RANGE, num));
    pattern_told_ = true;
    return false;
}

// The command carries no length, so data must be exactly CV_PATTERN_BYTES long or the console
// loses its place in the byte stream.
void CvTarget::send_pattern_data(int num, std::span<const uint8_t> data)
{
    out(CVC_PATTERN);
    out(static_cast<uint8_t>(num));
    out(0x01);
    link.PDS_OUTBLOCK(data);
}

void CvTarget::CV_SEND_PATTERN(const core::pattern& p, int num)
{
    if (!pattern_fits(num)) return;
    std::vector<uint8_t> data;
    data.reserve(CV_PATTERN_BYTES);
    CV_PUT_PATTERN(p, data);
    send_pattern_data(num, data);
}

void CvTarget::CV_SEND_BLANK_PATTERN(int num)
{
    if (!pattern_fits(num)) return;
    static const std::vector<uint8_t> blank(CV_PATTERN_BYTES, 0);
    send_pattern_data(num, blank);
}

void CvTarget::CV_SEND_SINGLE_PLIST(int pnum)
{
    // The console would play its patch block as the pattern.
    if (!pattern_fits(pnum)) return;
    out(CVC_PLIST);
    // The count takes in the one entry and the end mark.
    out(0x02);
    out16(pnum);
    out16(0xFFFF);
    // This list has replaced the module's own on the console, so the full one is marked to be sent
    // again.
    d().PLST_CHANGED = 1;
}

void CvTarget::CV_SEND_PLIST()
{
    const auto entries = d().pm.PATTLIST_ENTRIES();
    if (entries.size() > static_cast<size_t>(CV_CONSOLE_LIST_MAX)) {
        d().ui.DIALOGUE(TXT_CV_LIST_RANGE);
        return;
    }
    // An entry past the pattern area would have the console play its patch block as a pattern.
    for (int16_t e : entries)
        if (e < 0 || e >= CV_CONSOLE_PATTERNS) {
            // Negative entries are refused too: -1 would go out as 0xFFFF, the end mark.
            d().ui.DIALOGUE(format(TXT_CV_LIST_PATTERN, e));
            return;
        }
    out(CVC_PLIST);
    // At most 254 + 1 = 255, which just fits the byte; an empty list sends a count of 1 and the
    // end mark alone.
    out(static_cast<uint8_t>(entries.size() + 1));
    for (int16_t e : entries) out16(e);
    out16(0xFFFF);
}

void CvTarget::CV_SEND_REGS(int num, const cv_patch& p)
{
    if (num < 0 || num >= CV_CONSOLE_PATCHES) {
        // Users count patches from 1, so index 256 is reported as patch 257.
        if (!patch_told_) d().ui.DIALOGUE(format(TXT_CV_PATCH_RANGE, num + 1));
        patch_told_ = true;
        return;
    }
    patch_told_ = false;
    out(CVC_PATCH);
    out(static_cast<uint8_t>(num));
    out(0x01);
    const auto r = p.regs();
    link.PDS_OUTBLOCK(r);
}

void CvTarget::CV_SENDPATCH(int num)
{
    // A number without a patch sends nothing and says nothing.
    if (const cv_patch* p = FIND_PATCH(num)) CV_SEND_REGS(num, *p);
}

void CvTarget::CV_SENDPATCHES()
{
    for (int i = 0; i < CV_NUM_PATCH(); ++i) CV_SENDPATCH(i);
}

// ---- files ----

bool CvTarget::CV_SAVE_MODULE(const std::string& fname)
{
    std::string error;
    const std::string info = info_name(fname);
    // Written aside and renamed over the old; a FIFO nobody reads fails at once.
    if (!core::SAVE_WHOLE_FILE(fname, CV_MODULE_FILE(d().pm, CV_PATCHES), error) ||
        !core::SAVE_WHOLE_FILE(info, CV_INFO_FILE(d().pm.MODNAME, CV_PATCHES), error)) {
        // The info file is tried only after the module was written, so when it fails the new
        // module is already in place.
        d().ui.DIALOGUE(std::string(TXT_CV_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool CvTarget::CV_LOAD_MODULE(std::span<const uint8_t> body, const std::vector<uint8_t>* info)
{
    CvLoaded m;
    std::string error;
    // Parsing fills m alone, so a refused file leaves the patterns, patches and name as they were.
    if (!CV_PARSE_MODULE(body, info, m, error)) {
        d().ui.DIALOGUE(error);
        return false;
    }
    core::PatternModel& pm = d().pm;
    pm.KILL_PATTERNS();
    for (auto& p : m.patterns) pm.ADD_PATTERN(std::move(p));
    // An empty list, or one that SET_PATTLIST refuses, falls back to the reset list.
    if (m.list.empty() || !pm.SET_PATTLIST(m.list)) pm.RESET_PATTLIST();
    CV_PATCHES = std::move(m.patches);
    pm.MODNAME = m.modname;
    return true;
}

bool CvTarget::LOAD_MODULE(const core::ModuleSource& src)
{
    // subspan needs an offset within the file; a larger one is clamped, and the parser gets an
    // empty body.
    const size_t at = std::min(src.body, src.file.size());
    return CV_LOAD_MODULE(src.file.subspan(at), src.info);
}

bool CvTarget::CV_SAVE_PATCH(const cv_patch& p)
{
    ui::Ui& ui = d().ui;
    const char* name = ui.FILE_REQUEST(CV_PTCH_PATH, "*.PAT", "Save patch to");
    if (!name) return false;
    std::string error;
    if (!core::SAVE_WHOLE_FILE(name, CV_PATCH_FILE(p), error)) {
        ui.DIALOGUE(std::string(TXT_CV_PATCH_SAVE_FAILED) + "\n" + error);
        return false;
    }
    return true;
}

bool CvTarget::CV_LOAD_PATCH(cv_patch& p)
{
    ui::Ui& ui = d().ui;
    const char* name = ui.FILE_REQUEST(CV_PTCH_PATH, "*.PAT", "Load patch");
    if (!name) return false;
    // Only a regular file is read: opening a FIFO would hold the editor up until a writer came.
    std::vector<uint8_t> data;
    bool too_large = false;
    if (!core::READ_WHOLE_FILE(name, data, PATCH_READ_MAX, &too_large)) {
        // A file above PATCH_READ_MAX is reported as no patch file, not as a disk error.
        ui.DIALOGUE(too_large ? TXT_NOT_VELK_PATCH : TXT_CV_PATCH_LOAD_FAILED);
        return false;
    }
    std::string error;
    // p is handed over directly, so keeping the caller's patch on failure rests on CV_PARSE_PATCH
    // changing it only on success.
    if (!CV_PARSE_PATCH(data, p, error)) {
        ui.DIALOGUE(error);
        return false;
    }
    return true;
}

}  // namespace targets
