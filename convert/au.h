// Sun/NeXT audio (.snd, .au) reader.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class AUFile : public CNVTFile {
public:
    AUFile() { source_type_ = ft_au; }
    int Open(const std::string& path) override;
    int read_buffer(std::uint8_t* buffer, std::size_t length, int coding) override;

private:
    std::uint32_t encoding_ = 0;
};

}  // namespace cnvt
