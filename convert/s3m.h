// Scream Tracker 3 modules: the sample instruments, found through their paragraph pointers.
#pragma once

#include <string>

#include "convert/cnvtfile.h"

namespace cnvt {

class S3MFile : public CNVTFile {
public:
    S3MFile() { source_type_ = ft_s3m; }
    int Open(const std::string& path) override;
};

}  // namespace cnvt
