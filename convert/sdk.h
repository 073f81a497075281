// Roland S-550/S-50/S-330 disk images: up to 32 waves of 12-bit data, two samples in three bytes,
// expanded to 16-bit while reading as in TX-16W files.
#pragma once

#include <string>

#include "convert/txw.h"

namespace cnvt {

// The data is read (and expanded) by the TX-16W reader's read_buffer.
class SDKFile : public TXWFile {
public:
    SDKFile() { source_type_ = ft_sdk; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
