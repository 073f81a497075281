// Ensoniq EPS disk images: the directory and block table of the disk inside the image, extraction
// of its files, and conversion of the waves of its instruments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/cnvtfile.h"

namespace cnvt {

struct EPSFileType {
    const char* name;
    const char* ext;
};
// Display names and extensions of the EPS file types 0..28 (28 for every unknown type).
extern const EPSFileType GKH_str_FileType[29];

class GKHFile : public CNVTFile {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kEntries = 39;          // directory entries in blocks 3 and 4
    static constexpr std::size_t kTable = 1700;          // block table entries in blocks 5 to 14
    static constexpr std::uint64_t kDiskBytes = 811520;  // 1585 blocks

    // One directory entry, as the disk holds it.
    struct Entry {
        std::string name;  // 12 characters, displayable
        int type = 0;      // as stored
        std::uint16_t blocks = 0;
        std::uint16_t contiguous = 0;
        std::uint32_t first = 0;
    };

    GKHFile() { source_type_ = ft_gkh; }

    int Open(const std::string& path) override;
    int View() override;
    int convert(int target, const std::string& directory) override;
    // Writes file `index` of the disk as an extracted file: the 512-byte header, then its blocks.
    int Save_File(const std::string& path, int index);

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint64_t disk_offset() const { return disk_; }
    // The name of a disk file made safe for a file name: no folders, no control bytes, no dots.
    static std::string file_name(const std::string& disk_name);

private:
    std::uint64_t disk_ = 0;  // where block 0 lies in the image
    std::vector<Entry> entries_;
    std::vector<std::uint16_t> table_;  // next block of each block
};

}  // namespace cnvt
