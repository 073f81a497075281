// Samplevision (.smp) reader.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class SMPFile : public CNVTFile {
public:
    SMPFile() { source_type_ = ft_smp; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
