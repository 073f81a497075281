// Delusion Digital Music files: the samples of the SMPI and SMPD chunks.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class DMFFile : public CNVTFile {
public:
    DMFFile() { source_type_ = ft_dmf; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
