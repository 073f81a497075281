// Ensoniq EPS instruments as extracted from a disk: a 512-byte text header, then the instrument
// with up to 128 wave samples of 16-bit data.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

struct WaveHeader;
// Reads the wave-sample header at `position` of the instrument data (file offset position + 512):
// 0, or 6 when the file ends inside it (the stream is then usable again).
int get_WaveHeader(InFile& stream, WaveHeader& header, std::uint64_t position);

class INSFile : public CNVTFile {
public:
    INSFile() { source_type_ = ft_ins; }
    int Open(const std::string& path) override;
    // The name the waves are named after, in place of the file's own (an instrument taken from a
    // disk lives in a temporary file but keeps the disk file's name).
    void set_name(const std::string& name) { path_ = name; }
};

}  // namespace cnvt
