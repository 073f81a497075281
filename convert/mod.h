// Protracker-style modules (4, 6 and 8 channels): the samples behind the patterns.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class MODFile : public CNVTFile {
public:
    MODFile() { source_type_ = ft_mod; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
