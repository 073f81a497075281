// Creative Voice File reader: the sound, continuation and silence blocks are joined into one wave.
#pragma once

#include <vector>

#include "convert/cnvtfile.h"

namespace cnvt {

class VOCFile : public CNVTFile {
public:
    VOCFile() { source_type_ = ft_voc; }
    // All silence blocks together are cut to this many times the file's size.
    static constexpr std::uint64_t kSilenceFactor = 64;
    int Open(const std::string& path) override;
    int read_buffer(std::uint8_t* buffer, std::size_t length, int coding) override;

    enum PieceKind : std::uint8_t { piece_sound = 1, piece_continued = 2, piece_silence = 3 };
    struct Piece {
        PieceKind kind;
        std::uint64_t pos;     // file position of the data (sound pieces)
        std::uint64_t length;  // bytes delivered
    };
    const std::vector<Piece>& pieces() const { return pieces_; }

protected:
    void start_wave(int index) override;

private:
    std::vector<Piece> pieces_;
    std::size_t piece_ = 0;   // the piece being read
    std::uint64_t done_ = 0;  // bytes of it delivered
};

}  // namespace cnvt
