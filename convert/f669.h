// Composer 669 modules: the samples behind the patterns.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class F669File : public CNVTFile {
public:
    F669File() { source_type_ = ft_669; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
