// Files of the encoder: the tools' safe files (a buffered input that tells a read error from the
// end, an output that never leaves a partial file behind), and the check made before a run.
#pragma once

#include <string>

#include "tools/common/safe_file.h"

namespace kivopcm {

using safefile::InputFile;
using safefile::OutputFile;
using safefile::resolve_links;

// The check made before a run: true unless the destination (through its symlinks) exists and
// cannot be written, or is a directory.
bool writable_or_absent(const std::string& path);

}  // namespace kivopcm
