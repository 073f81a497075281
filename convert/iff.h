// IFF 8SVX (FORM 8SVX) reader.
#pragma once

#include "convert/cnvtfile.h"

namespace cnvt {

class IFFFile : public CNVTFile {
public:
    IFFFile() { source_type_ = ft_iff; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
