// Farandole Composer samples: one wave behind a 55-byte header.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class FSMFile : public CNVTFile {
public:
    FSMFile() { source_type_ = ft_fsm; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
