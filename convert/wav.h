// Microsoft RIFF WAVE reader.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class WAVFile : public CNVTFile {
public:
    WAVFile() { source_type_ = ft_wav; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
