// Gravis UltraSound patches: every wave of every layer of every instrument.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class PATFile : public CNVTFile {
public:
    PATFile() { source_type_ = ft_pat; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
