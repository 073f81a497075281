// Scream Tracker 3 / Digiplayer instruments: one wave, found through the 80-byte header's
// paragraph pointer. The header is also the instrument record of S3M modules.
#pragma once

#include <cstdint>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

constexpr std::size_t kS3IHeader = 80;

// The wave an 80-byte instrument header describes (not yet fitted to the file).
WaveInfo ParseS3I(const std::uint8_t* h);

class S3IFile : public CNVTFile {
public:
    S3IFile() { source_type_ = ft_s3i; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
