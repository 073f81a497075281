// Roland S-550/S-50/S-330 disk images: up to 32 waves of 12-bit data, two samples in three bytes,
// expanded to 16-bit while reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class SDKFile : public CNVTFile {
 public:
  SDKFile() { source_type_ = ft_sdk; }
  int Open(const std::string& path) override;
  int read_buffer(std::uint8_t* buffer, std::size_t length, int coding) override;
};

}  // namespace cnvt
