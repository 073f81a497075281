// Audio Interchange File Format (FORM AIFF) reader.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class AIFFFile : public CNVTFile {
public:
    AIFFFile() { source_type_ = ft_aif; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
