// The configuration file "trako.cfg": the remembered directories of the file requester, kept in
// the current directory between runs. Little-endian:
//
//   0   8  "VELKCfg" and a NUL
//   8   2  N, the number of remembered paths
//   10     N records: key (a path key without its "#"), NUL, path, NUL
#pragma once

#include <string>

namespace ui {
class RememberedPaths;
class Ui;
}  // namespace ui

namespace core {

inline constexpr char CONFIG_FILE[] = "trako.cfg";
inline constexpr char CONFIG_MAGIC[8] = {'V', 'E', 'L', 'K', 'C', 'f', 'g', '\0'};

// Reads the remembered paths from the file if it is a regular file whose first 8 bytes are the
// magic; a missing or foreign file loads nothing and says nothing. True when paths were read.
bool LOAD_CONFIG(ui::RememberedPaths& paths, const std::string& file = CONFIG_FILE);

// Writes the file when a remembered path changed during the run. The new file is written beside
// the old one and renamed over it, so a failed save keeps what was there; a device or FIFO is
// written in place. On failure "Can't save config" is shown. False only on failure.
bool SAVE_CONFIG(const ui::RememberedPaths& paths, ui::Ui& ui,
                 const std::string& file = CONFIG_FILE);

// The writing alone, without the message: false when any write, the close or the rename failed.
// A signal that ends the program waits while the temporary file exists, so none is left behind.
bool WRITE_CONFIG(const ui::RememberedPaths& paths, const std::string& file);

// When set, called while WRITE_CONFIG holds its written temporary file, before the rename: tests
// interrupt a save there.
extern void (*CONFIG_SAVE_POINT)();

}  // namespace core
