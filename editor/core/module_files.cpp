/*
 * Turns module, info and pattern files into bytes and back, and runs the load and save commands on
 * top of that. A module load reads the info file and the module file whole, sorts the module by
 * the tag in its magic and hands it to the current target's loader, or asks through a menu when
 * there is no magic. Pattern files bypass the target: they are checked against the receiving
 * pattern and copied straight into it. The free functions keep no state; ModuleFiles shares the
 * session's UI and Dispatch, and after a successful load sets the change flags there.
 */
#include "editor/core/module_files.h"

#include <cstdio>
#include <cstring>

#include "editor/core/dispatch.h"
#include "editor/core/mod_import.h"
#include "editor/core/pattern_model.h"
#include "editor/core/startup.h"
#include "editor/host/files/files.h"
#include "editor/ui/ui.h"

namespace core {

std::string CHANGE_EXT(const std::string& fname, const std::string& ext)
{
    const std::string e = !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
    const size_t part = fname.find_last_of("/\\:");
    const size_t dot = fname.rfind('.');
    // base is the start of the last path part, so a dot in a folder name does not count: in
    // "dir.x/SONG" the slash is at 5, base is 6 and the dot at 3, and the extension is appended.
    const size_t base = part == std::string::npos ? 0 : part + 1;
    // No extension: no dot in the last component, or only the leading dot of a hidden name.
    if (dot == std::string::npos || dot <= base) return fname + "." + e;
    return fname.substr(0, dot + 1) + e;
}

int MODULE_TAG(std::span<const uint8_t> file)
{
    // The size test must come first: it keeps this compare and the tag compare at offset 4 inside
    // the file.
    if (file.size() < MAGIC_SIZE || std::memcmp(file.data(), MODULE_MAGIC, 4) != 0) return -1;
    for (int t = 0; t < MOD_TYPE_COUNT; ++t)
        if (std::memcmp(file.data() + 4, HEAD_TYPES[t], 4) == 0) return t;
    return -2;
}

// ---- info files ----

std::vector<uint8_t> INFO_FILE(const std::string& modname, const std::vector<std::string>& names)
{
    std::vector<uint8_t> out;
    auto put = [&](const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    };
    put(modname);
    for (const std::string& n : names) put(n);
    return out;
}

std::vector<std::string> PARSE_INFO_FILE(std::span<const uint8_t> info)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i < info.size(); ++i) {
        if (info[i] != 0) continue;
        // Two NULs in a row give an empty name, which keeps the names behind it in their places.
        names.emplace_back(reinterpret_cast<const char*>(info.data()) + start, i - start);
        start = i + 1;
    }
    // After a closing NUL start equals the size, so a complete file gets no extra empty name here.
    if (start < info.size())
        names.emplace_back(reinterpret_cast<const char*>(info.data()) + start, info.size() - start);
    return names;
}

// ---- pattern files ----

std::vector<uint8_t> PATTERN_FILE(const pattern& p, mod_type type)
{
    std::vector<uint8_t> out(PATTERN_MAGIC, PATTERN_MAGIC + MAGIC_SIZE);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(p.channels));
    out.reserve(PATTERN_HEADER_SIZE + p.words() * 4);
    for (const pattern_word& w : p.pw) out.insert(out.end(), {w.inst, w.note, w.fx, w.fxdata});
    return out;
}

const char* PARSE_PATTERN_FILE(std::span<const uint8_t> file, pattern& out)
{
    if (file.size() < MAGIC_SIZE || std::memcmp(file.data(), PATTERN_MAGIC, MAGIC_SIZE) != 0)
        return TXT_NOT_A_PATTERN;
    if (file.size() < PATTERN_HEADER_SIZE) return TXT_PATTERN_LOAD_FAILED;
    // The type byte at 8 is not compared, so a pattern saved for another target loads as long as
    // the widths agree.
    if (file[9] != out.channels) return TXT_PATTERN_WIDTH;
    const size_t words = out.words();
    // Bytes behind the last word are ignored; for 6 channels the file needs at least 10 + 384 * 4
    // = 1546 bytes.
    if (file.size() < PATTERN_HEADER_SIZE + words * 4) return TXT_PATTERN_LOAD_FAILED;
    const uint8_t* b = file.data() + PATTERN_HEADER_SIZE;
    // A note of 0xFF cannot be crunched (it reads back as a run of blanks), so such a pattern
    // could never be saved in a module or sent: the file is refused before anything changes.
    for (size_t i = 0; i < words; ++i)
        if (b[i * 4 + 1] == 0xFF) return TXT_PATTERN_LOAD_FAILED;
    for (size_t i = 0; i < words; ++i, b += 4) out.pw[i] = pattern_word{b[0], b[1], b[2], b[3]};
    return nullptr;
}

// ---- whole files ----

bool READ_WHOLE_FILE(const std::string& path, std::vector<uint8_t>& out, size_t max,
                     bool* too_large)
{
    return host::read_file(path, out, max, too_large);
}

bool SAVE_WHOLE_FILE(const std::string& path, std::span<const uint8_t> data, std::string& error)
{
    return host::save_file(path, data, error);
}

// ---- the commands ----

ModuleFiles::ModuleFiles(Session& s) : s(s), pm(s.pm), d(s.d) {}

void ModuleFiles::loaded()
{
    REPLACED = true;
    // A console target gets the whole module before it next plays.
    d.PATT_CHANGED = 1;
    d.PTCH_CHANGED = 1;
    d.PLST_CHANGED = 1;
}

int16_t ModuleFiles::LOAD_MODULE(int16_t crmode)
{
    // Cleared before the requester too, or an escape would leave the result of an earlier load
    // standing.
    REPLACED = false;
    const char* name = s.ui.FILE_REQUEST(d.MOD_DIR.c_str(), "*.MOD", "Load module");
    if (!name) return 0;
    return LOAD_MODULE_FILE(name, crmode);
}

int16_t ModuleFiles::LOAD_MODULE_FILE(const std::string& path, int16_t crmode)
{
    REPLACED = false;
    // Both files are read whole and closed at once, whatever comes next.
    std::vector<uint8_t> info;
    // A missing info file is remembered and reported further down, after the tag has matched, so a
    // foreign or refused file brings up no warning about names.
    const bool have_info = READ_WHOLE_FILE(CHANGE_EXT(path, ".INF"), info, MODULE_FILE_MAX);
    std::vector<uint8_t> file;
    bool too_large = false;
    if (!READ_WHOLE_FILE(path, file, MODULE_FILE_MAX, &too_large)) {
        if (too_large) s.ui.DIALOGUE(TXT_MODULE_TOO_LARGE);
        return 0;
    }

    const int tag = MODULE_TAG(file);
    if (tag == -1) {
        // The result is 1 even when the menu is escaped: it tells that the file was opened, and
        // REPLACED tells whether the module changed.
        if (LOAD_FOREIGN_MODULE(file)) loaded();
        return 1;
    }
    if (tag == -2) {
        s.ui.DIALOGUE(TXT_VELK_UNSUPPORTED);
        return 1;
    }
    // Each target reads its own layout only: another target's module is refused before
    // anything is dropped.
    if (tag != pm.MOD_TYPE) {
        s.ui.DIALOGUE(std::string(TXT_OTHER_TARGET) + MOD_TYPES[tag]);
        return 1;
    }
    if (!have_info) s.ui.DIALOGUE(TXT_NO_INF);

    ModuleSource src;
    src.file = file;
    src.body = MAGIC_SIZE;
    // src points into this function's own buffer, so the pointer is good for the length of the
    // loader call.
    src.info = have_info ? &info : nullptr;
    src.crmode = crmode;
    GB_CRMODE = crmode;
    const bool ok = d.TARGET().LOAD_MODULE(src);
    // Cleared after a failed load as well, so the mode does not leak into the next one.
    GB_CRMODE = 0;
    if (ok) loaded();
    return 1;
}

bool ModuleFiles::LOAD_FOREIGN_MODULE(std::span<const uint8_t> file)
{
    ui::Ui& ui = s.ui;
    ui::chunk_ptr under = ui.SCR_STORE(20, 10, 41, 6);
    ui::menu_ptr m = ui::NEW_MENU("Load module as", 40, 5);
    ui::ADD_MENU_ITEM(*m, "Sound/Noise/Protracker", FOREIGN_PROTRACKER);
    // Only a target that reads a body without magic is offered it; elsewhere the choice could
    // only be refused.
    Target& t = d.TARGET();
    if (t.LOADS_HEADERLESS())
        ui::ADD_MENU_ITEM(*m, "VELKCorv without header", FOREIGN_CV_HEADERLESS);
    ui.DISPLAY_MENU(*m, 20, 10);
    const int16_t choice = ui.SELECT_MENU(*m);
    // The screen is put back before a loader runs, on an escape as well as on a choice.
    ui.SCR_RESTORE(std::move(under));

    if (choice == FOREIGN_PROTRACKER) return LOAD_PT_MODULE(s, file);
    if (choice == FOREIGN_CV_HEADERLESS && t.LOADS_HEADERLESS()) {
        ModuleSource src;
        src.file = file;
        // Without magic the body starts at the first byte; info is left unset, so no names reach
        // the loader.
        src.body = 0;
        return t.LOAD_MODULE(src);
    }
    return false;
}

void ModuleFiles::KILL_MODULE()
{
    if (!s.KILL_MODULE()) s.ui.DIALOGUE(TXT_KEEPS_PATCHES);
}

bool ModuleFiles::SAVE_MODULE(const char* fname)
{
    if (!fname) return false;
    return d.TARGET().SAVE_MODULE(fname, sv_module);
}

bool ModuleFiles::SAVE_GB_MODULE(const char* fname)
{
    if (!fname) return false;
    Target& t = d.TARGET();
    // Refused without a message, unlike SAVE_NOTEDATA below.
    if (!t.SAVES(sv_gb_packed)) return false;
    return t.SAVE_MODULE(fname, sv_gb_packed);
}

bool ModuleFiles::SAVE_NOTEDATA(const char* fname)
{
    if (!fname) return false;
    Target& t = d.TARGET();
    if (!t.SAVES(sv_notedata)) {
        s.ui.DIALOGUE(TXT_NOTEDATA_UNSUPPORTED);
        return false;
    }
    return t.SAVE_MODULE(fname, sv_notedata);
}

bool ModuleFiles::SAVE_PATTERN(const pattern& p)
{
    const char* name = s.ui.FILE_REQUEST(PTN_PATH, "*.PTN", "Save pattern as");
    if (!name) return false;
    return SAVE_PATTERN_FILE(name, p);
}

bool ModuleFiles::LOAD_PATTERN(pattern& p)
{
    const char* name = s.ui.FILE_REQUEST(PTN_PATH, "*.PTN", "Load pattern");
    if (!name) return false;
    return LOAD_PATTERN_FILE(name, p);
}

bool ModuleFiles::SAVE_PATTERN_FILE(const std::string& path, const pattern& p)
{
    std::string error;
    if (SAVE_WHOLE_FILE(path, PATTERN_FILE(p, pm.MOD_TYPE), error)) return true;
    s.ui.DIALOGUE(TXT_PATTERN_SAVE_FAILED);
    return false;
}

bool ModuleFiles::LOAD_PATTERN_FILE(const std::string& path, pattern& p)
{
    std::vector<uint8_t> file;
    if (!READ_WHOLE_FILE(path, file, MODULE_FILE_MAX)) {
        s.ui.DIALOGUE(TXT_PATTERN_LOAD_FAILED);
        return false;
    }
    if (const char* error = PARSE_PATTERN_FILE(file, p)) {
        s.ui.DIALOGUE(error);
        return false;
    }
    return true;
}

}  // namespace core
