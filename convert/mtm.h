// MultiTracker modules: the samples behind tracks, track sequence and comment.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class MTMFile : public CNVTFile {
public:
    MTMFile() { source_type_ = ft_mtm; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
