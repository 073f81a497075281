// The factory: which class reads and which member writes each format.
#pragma once

#include <memory>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

// A new reader object for a format number, or nullptr when this build has no reader for it.
std::unique_ptr<CNVTFile> MakeReader(int type);

// The writer member for a target format number, or nullptr when it has none. The raw targets
// (1, 2, 11, 14, 15) are written by Save_PCM with the flags the driver gives and are not listed.
using WriterFn = int (CNVTFile::*)(const std::string& path, int index);
WriterFn WriterFor(int target);

// Detects the format of a file by its magic and returns a new, unopened reader for it (a plain
// CNVTFile for an unknown file or one that cannot be opened).
int DetectType(const std::string& path);
std::unique_ptr<CNVTFile> GetFileType(const std::string& path);

}  // namespace cnvt
