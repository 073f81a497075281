// Yamaha TX-16W wave file reader: 12-bit packed samples, delivered as 16-bit.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class TXWFile : public CNVTFile {
public:
    TXWFile() { source_type_ = ft_txw; }
    int Open(const std::string& path) override;
    int read_buffer(std::uint8_t* buffer, std::size_t length, int coding) override;
};

}  // namespace cnvt
