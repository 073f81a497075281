/*
 * Reads EPS disk images: it finds the disk inside the file, lists the directory and follows block
 * chains to extract the files. Open must succeed first, since it fills disk_, table_ and entries_,
 * which View, Save_File and convert work from. Save_File walks a file's chain twice, first to
 * check it and then to copy it behind a header block. convert either extracts the files as they
 * are or passes the instruments through Save_File to an INSFile, which converts their waves.
 */
#include "convert/gkhfile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "convert/bytes.h"
#include "convert/eps_fields.h"
#include "convert/insfile.h"
#include "convert/io.h"

namespace cnvt {

namespace fs = std::filesystem;

// Indexed by the type byte of a directory entry, so the order must not change. The first string is
// shown to the user, the second becomes the file extension, and the last entry serves for types
// above 27.
const EPSFileType GKH_str_FileType[29] = {
    {"Unused", "UNU"},        {"EPS OS", "OS"},         {"Subdirectory", "SUB"},
    {"Instrument", "INS"},    {"Bank", "BNK"},          {"Sequence", "SEQ"},
    {"Song/Seq", "SNG"},      {"System Ex.", "SYX"},    {"Parent", "PNT"},
    {"Macro", "MCR"},         {"VFX 1 Pgm", "V10"},     {"VFX 6 Pgms", "V11"},
    {"VFX 30 Pgms", "V12"},   {"VFX 60 Pgms", "V13"},   {"VFX 1 Pset", "V14"},
    {"VFX 10 Psets", "V15"},  {"VFX 20 Psets", "V16"},  {"VFX 1 Song", "V17"},
    {"VFX 30 Songs", "V18"},  {"VFX 60 Songs", "V19"},  {"VFX System Ex", "V20"},
    {"VFX Sys Setup", "V21"}, {"VFX OS", "V22"},        {"Bank (16+)", "BKP"},
    {"Effect (16+)", "FXP"},  {"Sequence(16+)", "SQP"}, {"Song/Seq(16+)", "SNP"},
    {"16+ OS", "OSP"},        {"Unknown", "UNK"},
};

namespace {

constexpr int kInstrument = 3;

const EPSFileType& type_of(int type) { return GKH_str_FileType[type > 28 ? 28 : type]; }

}  // namespace

// Trailing blanks go first, so a name of blanks alone becomes NoName; "A/B.1  " becomes A_B_1.
// Replacing the slashes and dots keeps the result a single path component.
std::string GKHFile::file_name(const std::string& disk_name)
{
    std::string s = disk_name;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == '/' || c == '\\' || c == '.') c = '_';
    }
    if (s.empty()) s = "NoName";
    return s;
}

int GKHFile::Open(const std::string& path)
{
    int r = CNVTFile::Open(path);
    if (r) return r;
    std::uint8_t head[8];
    if (!stream_.read(head, sizeof head)) return e_read;
    const std::uint32_t tags = get16le(head + 6);
    // Without a tag that says otherwise, the disk starts right behind the tag list: with 7 tags at
    // 8 + 70 = 78.
    std::uint64_t disk = 8 + 10ull * tags;
    for (std::uint32_t i = 0; i < tags; ++i) {
        std::uint8_t tag[10];
        if (!stream_.read(tag, sizeof tag)) return e_read;
        // A later matching tag wins over an earlier one.
        if (tag[0] == 0x0B && tag[1] == 0x0B) disk = get32le(tag + 6);
    }
    // Block 1: the disk label.
    std::uint8_t label[40];
    if (!stream_.seek(disk + kBlock) || !stream_.read(label, sizeof label)) return e_read;
    // Blocks 3 and 4: the directory; blocks 5 to 14: the block table.
    std::uint8_t dir[2 * kBlock];
    if (!stream_.seek(disk + 3 * kBlock) || !stream_.read(dir, sizeof dir)) return e_read;
    std::vector<std::uint8_t> blocks(10 * kBlock);
    if (!stream_.read(blocks.data(), blocks.size())) return e_read;

    std::vector<std::uint16_t> table(kTable);
    // An entry takes 3 bytes, of which the last two are kept, and 170 entries go into a block
    // without crossing its end. Entry 171 is thus read at blocks[kBlock + 4].
    for (std::size_t n = 0; n < kTable; ++n)
        table[n] = get16be(&blocks[(n / 170) * kBlock + (n % 170) * 3 + 1]);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const std::uint8_t* e = dir + 26 * i;
        // Type 0 marks a free slot. Skipping it means that an index into entries_ is not a
        // directory position.
        if (e[1] == 0) continue;
        Entry d;
        d.type = e[1];
        d.name = CopyName(reinterpret_cast<const char*>(e + 2), 13);
        d.blocks = get16be(e + 14);
        d.contiguous = get16be(e + 16);
        d.first = get32be(e + 18);
        entries.push_back(d);
    }
    // Nothing is stored until every read has worked, so a failed read does not leave half of a new
    // directory here.
    disk_ = disk;
    table_ = std::move(table);
    entries_ = std::move(entries);
    set_text(CopyName(reinterpret_cast<const char*>(label + 31), 7));
    for (const Entry& d : entries_) {
        WaveInfo w;
        w.name = d.name;
        // Counts from the start of the disk, without disk_, so it must not be taken for a position
        // in the stream.
        w.offset = static_cast<std::uint64_t>(d.first) * kBlock;
        w.size = static_cast<std::uint64_t>(d.blocks) * kBlock;
        // The wave entries describe disk files here: rate carries the contiguous block count and
        // patch_modes the type number.
        w.rate = d.contiguous;
        w.patch_modes = static_cast<std::uint8_t>(d.type > 28 ? 28 : d.type);
        add_wave(w);
    }
    return e_ok;
}

int GKHFile::View()
{
    if (!is_open()) return e_not_open;
    ShowInfo();
    std::ostream& o = out();
    o << "\n\t\tFile            Type              Size  \n";
    o << "\t\t---------------------------------------------\n";
    char line[256];
    for (const Entry& d : entries_) {
        std::snprintf(line, sizeof line, "\t\t%s    %-13s    %6lu Bytes", d.name.c_str(),
                      type_of(d.type).name, static_cast<unsigned long>(d.blocks) * kBlock);
        o << line << "\n";
    }
    const std::uint64_t used = Size();
    // An overfull directory shows 0 free bytes, where the subtraction alone would wrap round to a
    // huge number.
    std::snprintf(line, sizeof line, "\t    %d file(s) use %llu Bytes, %llu free Bytes", Waves(),
                  static_cast<unsigned long long>(used),
                  static_cast<unsigned long long>(used < kDiskBytes ? kDiskBytes - used : 0));
    o << "\n" << line << "\n";
    return e_ok;
}

int GKHFile::Save_File(const std::string& path, int index)
{
    if (!is_open()) return e_not_open;
    if (index < 0 || index >= static_cast<int>(entries_.size())) return e_undefined;
    const Entry& d = entries_[static_cast<std::size_t>(index)];
    // The chain is walked before anything is written: a block seen twice (a loop) or one past
    // the disk would otherwise write far more than the disk holds. A count larger than the disk
    // meets one of the two.
    {
        constexpr std::uint64_t disk_blocks = kDiskBytes / kBlock;
        std::vector<bool> seen(disk_blocks);
        std::uint64_t b = d.first;
        unsigned c = d.contiguous;
        for (unsigned n = 0; n < d.blocks; ++n) {
            if (b >= disk_blocks || seen[b]) {
                err() << "\t" << d.name << ": its block chain "
                      << (b >= disk_blocks ? "leaves the disk" : "loops") << "\n";
                return e_read;
            }
            seen[b] = true;
            // While c is 2 or more the next block is simply b + 1. With first 20, contiguous 3 and
            // 4 blocks the chain is 20, 21, 22 and table_[22].
            if (c >= 2) {
                --c;
                ++b;
            } else {
                b = table_[static_cast<std::size_t>(b)];
            }
        }
    }
    OutFile out;
    if (out.create(path)) return e_open;
    std::uint8_t header[kBlock] = {};
    char text[64];
    std::snprintf(text, sizeof text, "\r\nEPS File:       %-12s    %-13s\r\n", d.name.c_str(),
                  type_of(d.type).name);
    // The text is 49 characters long when the name fits its 12 columns: 2 + 16 + 12 + 4 + 13 + 2.
    std::memcpy(header, text, 49);
    header[49] = 0x1A;
    header[50] = static_cast<std::uint8_t>(d.type);
    twobyte v;
    v.Set(d.blocks);
    set_field_at(header, 52, v);
    v.Set(d.contiguous);
    set_field_at(header, 54, v);
    v.Set(static_cast<std::uint16_t>(d.first));
    set_field_at(header, 56, v);
    out.write(header, sizeof header);
    if (!out.good()) return e_write;

    // Contiguous blocks follow one another; after them the block table gives the next block.
    std::uint64_t b = d.first;
    unsigned c = d.contiguous;
    std::uint8_t block[kBlock];
    stream_.clear();
    // Repeats the walk above step by step, so a change to the order of blocks must be made in
    // both. With 0 blocks the output is the header alone.
    for (unsigned n = 0; n < d.blocks; ++n) {
        if (!stream_.seek(disk_ + b * kBlock) || !stream_.read(block, sizeof block)) {
            stream_.clear();
            return e_read;
        }
        if (out.write(block, sizeof block)) return e_write;
        // The last block needs no successor, so its table entry is not looked at.
        if (n + 1 == d.blocks) break;
        if (c >= 2) {
            --c;
            ++b;
        } else {
            if (b >= kTable)
                return e_read;  // the table does not reach this block: the chain is broken
            b = table_[static_cast<std::size_t>(b)];
        }
    }
    return out.commit() ? e_write : e_ok;
}

int GKHFile::convert(int target, const std::string& directory)
{
    std::ostream& o = out();
    char line[512];
    // The disk image itself is never an output.
    claim_output(Path());
    const int files = static_cast<int>(entries_.size());
    for (int i = 0; i < files; ++i) {
        const Entry& d = entries_[static_cast<std::size_t>(i)];
        const std::string safe = file_name(d.name);
        const std::string name = GetFileName(safe, files < 2 ? -1 : i, type_of(d.type).ext);
        const std::string path = output_path(directory, name);
        if (target == ft_out) {
            std::snprintf(line, sizeof line, "\tExtracting %s (%6lu Bytes)  -->  %s",
                          d.name.c_str(), static_cast<unsigned long>(d.blocks) * kBlock,
                          name.c_str());
            o << line << "\n";
            o.flush();
            // A file that fails is passed to CheckError and the loop goes on, so convert returns
            // e_ok even then.
            CheckError(claim_output(path) ? Save_File(path, i) : e_same_name);
            continue;
        }
        if (d.type != kInstrument) continue;
        o << "    Seeking in " << d.name << "\n";
        o.flush();
        // The instrument goes to a private temporary file; its waves are named after the disk file.
        TempFolder tmp("convert-eps");
        if (!tmp.ok()) {
            CheckError(e_open);
            continue;
        }
        const std::string ins_path = tmp.path("instrument.ins");
        if (CheckError(Save_File(ins_path, i))) continue;
        INSFile ins;
        if (CheckError(ins.Open(ins_path))) continue;
        // Must come before convert, which would otherwise work with the name of the temporary
        // file.
        ins.set_name(safe + ".INS");
        CheckError(ins.convert(target, directory));
        ins.Close();
    }
    return e_ok;
}

}  // namespace cnvt
