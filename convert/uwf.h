// UltraTracker wave samples: one wave behind a 66-byte header.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class UWFFile : public CNVTFile {
public:
    UWFFile() { source_type_ = ft_uwf; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
