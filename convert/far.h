// Farandole Composer modules: each sample directly behind its header, behind the patterns.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class FARFile : public CNVTFile {
public:
    FARFile() { source_type_ = ft_far; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
