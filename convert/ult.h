// UltraTracker modules: the samples behind the tracks, found by walking them.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class ULTFile : public CNVTFile {
public:
    ULTFile() { source_type_ = ft_ult; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
