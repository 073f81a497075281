// Module and pattern files: the magic that opens every module file and names its target, the
// info file beside it, the choice of loader, files without magic (Protracker modules and
// headerless Corvalane modules), dropping the module, saving through the target, and the
// editor's own single-pattern file.
//
// Module file magic: "VELK" and the target's tag (HEAD_TYPES). The target's loader gets the file
// just behind it. Info file: the module file's name with ".INF": the module name and every
// patch name, each with its NUL, in patch order.
//
// Pattern file (.PTN), all bytes:
//   0   "VELKPTRN"
//   8   type: the mod_type of the editor that saved it
//   9   pol: channels per line
//   10  64 x pol words, line by line, each inst, note, fx, fxdata
//
// Nothing is dropped before the new data is known to be good: a load parses into a temporary
// and replaces the module only when it succeeded, so an escaped or failed load leaves the old
// module as it was. Every save writes a temporary file beside the destination and renames it
// over it (a device or FIFO is written in place).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/core/pattern.h"

namespace core {

class Session;
class PatternModel;
class Dispatch;

inline constexpr char MODULE_MAGIC[] = "VELK";
inline constexpr char PATTERN_MAGIC[] = "VELKPTRN";
inline constexpr size_t MAGIC_SIZE = 8;
inline constexpr size_t PATTERN_HEADER_SIZE = 10;
// Files larger than this are not read as modules.
inline constexpr size_t MODULE_FILE_MAX = 64u << 20;

inline constexpr char PTN_PATH[] = "#ptn_path";

inline constexpr char TXT_NO_INF[] = "Can't read .INF file\nPatch names will\nnot be loaded";
inline constexpr char TXT_VELK_UNSUPPORTED[] = "VELK module type not supported";
inline constexpr char TXT_KEEPS_PATCHES[] =
    "Warning: This target module will not free\nup patches in memory...\n";
inline constexpr char TXT_PATTERN_SAVE_FAILED[] = "Error saving pattern";
inline constexpr char TXT_PATTERN_LOAD_FAILED[] = "Error loading pattern";
inline constexpr char TXT_NOT_A_PATTERN[] = "That is not an VELK pattern";
inline constexpr char TXT_PATTERN_WIDTH[] = "Pattern has wrong amount of channels";
inline constexpr char TXT_NOTEDATA_UNSUPPORTED[] = "Not supported by this target";
inline constexpr char TXT_MODULE_TOO_LARGE[] = "The module file is too large";
// Followed by the display name of the module's target.
inline constexpr char TXT_OTHER_TARGET[] = "That module was made for another target:\n";

// The foreign-file menu's codes.
inline constexpr int16_t FOREIGN_PROTRACKER = 1, FOREIGN_CV_HEADERLESS = 2;

// fname with everything after its last '.' replaced by ext (a leading '.' of ext is skipped). A
// name without '.' in its last path part gets '.' and ext appended.
std::string CHANGE_EXT(const std::string& fname, const std::string& ext);

// The tag of a module file's magic: its mod_type, or -1 when the file has no "VELK" magic (or
// is shorter than the magic), or -2 for "VELK" with a tag not in HEAD_TYPES.
int MODULE_TAG(std::span<const uint8_t> file);

// ---- info files ----
// The module name and the patch names, each with its NUL.
std::vector<uint8_t> INFO_FILE(const std::string& modname, const std::vector<std::string>& names);
// Splits an info file into its names (module name first). A last name without its NUL is kept.
std::vector<std::string> PARSE_INFO_FILE(std::span<const uint8_t> info);

// ---- pattern files ----
// The bytes of a pattern file of p, saved by the editor of target `type`.
std::vector<uint8_t> PATTERN_FILE(const pattern& p, mod_type type);
// Reads a pattern file into out (whose width is the channel count that must match). Null on
// success; else the message to show, and out is unchanged.
const char* PARSE_PATTERN_FILE(std::span<const uint8_t> file, pattern& out);

// ---- whole files ----
// Reads a regular file of at most max bytes. False when it cannot be read (missing, not a
// regular file, unreadable, or too large: too_large is then set).
bool READ_WHOLE_FILE(const std::string& path, std::vector<uint8_t>& out, size_t max,
                     bool* too_large = nullptr);
// Writes data to path through a temporary file beside it, renamed over the destination (a
// symlink is followed; a device or FIFO is written in place). Every write and the close are
// checked; on failure the destination is untouched and error says why.
bool SAVE_WHOLE_FILE(const std::string& path, std::span<const uint8_t> data, std::string& error);

// The module and pattern file commands of the main menu.
class ModuleFiles {
public:
    explicit ModuleFiles(Session& s);
    ModuleFiles(const ModuleFiles&) = delete;
    ModuleFiles& operator=(const ModuleFiles&) = delete;

    Session& s;
    PatternModel& pm;
    Dispatch& d;

    // 1 while a module is loaded through "Load Gameboy module": the hand-held loaders then read
    // their patterns in the Gameboy packed format.
    int16_t GB_CRMODE = 0;

    // Asks for a module file and loads it: 1 if a module file was opened, else 0. On success the
    // whole module is marked for sending. Whatever happened, the caller looks its current
    // pattern up again. crmode: GB_CRMODE during the call ("Load Gameboy module" passes 1).
    int16_t LOAD_MODULE(int16_t crmode = 0);
    // Loads the module file at path as LOAD_MODULE does after the requester: the same result.
    int16_t LOAD_MODULE_FILE(const std::string& path, int16_t crmode = 0);
    // Whether the last LOAD_MODULE or LOAD_MODULE_FILE replaced the module in memory (a file
    // refused, a foreign menu escaped or a requester escaped leaves it as it was).
    bool REPLACED = false;
    // Asks how to read a file without magic: as a Protracker module, or (on a target that reads
    // one, LOADS_HEADERLESS: the Corvalane) as a module body without magic and names. True when
    // a module was read.
    bool LOAD_FOREIGN_MODULE(std::span<const uint8_t> file);
    // Drops the module in memory: every pattern and the target's patches; warns when the
    // target keeps its patches.
    void KILL_MODULE();

    // Saves with the target's routine (sv_module: the Super NES with its samples, the hand-helds
    // in the standard packed format); nothing for a null name (the requester was escaped). True
    // when the target saved the module.
    bool SAVE_MODULE(const char* fname);
    // "Save Gameboy module": a target that offers sv_gb_packed (the hand-helds) saves in the
    // Gameboy packed format; the other targets do nothing (false).
    bool SAVE_GB_MODULE(const char* fname);
    // "Save notedata": a target that offers sv_notedata (the Super NES) saves its note data
    // without samples; the other targets say they do not support it. Nothing for a null name.
    bool SAVE_NOTEDATA(const char* fname);

    // Ask for a file ("#ptn_path", "*.PTN") and write p to it / read it over p. True on success;
    // after a successful load the caller records p as changed.
    bool SAVE_PATTERN(const pattern& p);
    bool LOAD_PATTERN(pattern& p);
    // The same without the requester.
    bool SAVE_PATTERN_FILE(const std::string& path, const pattern& p);
    bool LOAD_PATTERN_FILE(const std::string& path, pattern& p);

private:
    void loaded();
};

}  // namespace core
