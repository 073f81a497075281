// Sample Dump Exchange files: a name, a comment and a 23-byte record before the data.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class SDXFile : public CNVTFile {
public:
    SDXFile() { source_type_ = ft_sdx; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
