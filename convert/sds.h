// MIDI Sample Dump Standard files: a dump header and the sample data in 127-byte data packets of
// 7-bit groups, decoded while reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class SDSFile : public CNVTFile {
public:
    SDSFile() { source_type_ = ft_sds; }
    int Open(const std::string& path) override;
    int read_buffer(std::uint8_t* buffer, std::size_t length, int coding) override;
};

}  // namespace cnvt
