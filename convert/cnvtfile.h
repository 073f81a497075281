// The hub of the converter: every input format is read into a CNVTFile (one derived class per
// format) holding the open input file, a few texts and one WaveInfo per wave. Writers are members
// of CNVTFile and pull the waves through the sample pump `write_sample`, which converts the coding
// on the way. Every operation returns an error code (see Err).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "convert/io.h"

namespace cnvt {

// Format numbers: index of the format table and the source type of a reader.
enum FileType : int {
    ft_none = 0,
    ft_snd = 1,  // PCM unsigned raw
    ft_raw = 2,  // PCM signed raw
    ft_gkh = 3,  // Ensoniq EPS disk image
    ft_ins = 4,  // Ensoniq EPS instrument
    ft_wav = 5,
    ft_pat = 6,  // Gravis UltraSound patch
    ft_uwf = 7,
    ft_ult = 8,
    ft_fsm = 9,
    ft_far = 10,
    ft_669 = 11,
    ft_s3i = 12,
    ft_s3m = 13,
    ft_mtm = 14,
    ft_mod = 15,
    ft_voc = 16,
    ft_sds = 17,
    ft_sdx = 18,
    ft_smp = 19,
    ft_txw = 20,
    ft_sdk = 21,
    ft_au = 22,
    ft_aif = 23,
    ft_iff = 24,
    ft_dmf = 25,
    ft_count = 26,
    ft_out = 27,  // the -OUT switch: extract the waves of a container
};

// Error codes; the messages are in `Error`.
enum Err : int {
    e_ok = 0,
    e_open = 1,             // File can't be opened
    e_unsupported = 2,      // The input format file is unsupported
    e_channels = 3,         // more than 2 channels
    e_bits = 4,             // more than 16 bits resolution
    e_compression = 5,      // unsupported data compression
    e_read = 6,             // File can't be read
    e_write = 7,            // File can't be written
    e_already_open = 8,     // Opened file must be closed first
    e_not_open = 9,         // File must be opened before used
    e_undefined = 10,       // Undefined entry
    e_out_format = 11,      // Specified output format is unsupported
    e_too_big = 12,         // The wave is too big for the output format
    e_same_format = 13,     // The target and the source file format are the same
    e_invalid_option = 14,  // Invalid option for this format
    e_same_name = 15,       // The target and the source file have the same name
    e_no_files = 16,        // There are no files to convert
    e_bad_switch = 17,      // Invalid command line option
    e_count = 18,
};

extern const char* const Error[e_count];

struct FormatEntry {
    const char* name;
    const char* ext;  // switch word and file extension
    int item_type;    // container: the format its waves are written in by -OUT; else 0
    const char* item_ext;
};
extern const FormatEntry Format[ft_count];

// Coding bits of a wave, also the `flags` of write_sample and of the write-buffer hook.
enum Coding : std::uint8_t {
    c_stereo = 1,   // frames of two interleaved channels, left first
    c_signed = 2,   // else unsigned, offset 128 or 32768
    c_16bit = 4,    // else 8-bit
    c_swapped = 8,  // 16-bit samples high byte first
};

// Loop mode bits.
enum LoopMode : std::uint8_t {
    lm_loop = 1,
    lm_bidi = 2,  // forwards and backwards
    lm_backward = 4,
};

struct WaveInfo {
    std::string name = "NoName";  // at most 34 characters, printable (readers use CopyName)
    std::uint64_t offset = 0;     // byte position of the first sample in the input file
    std::uint64_t size = 0;       // bytes of sample data, all channels
    std::uint32_t rate = 22100;   // Hz
    std::uint8_t volume = 127;
    std::uint8_t lo = 0;  // key range and root, note numbers (0 = C0, 48 = C4)
    std::uint8_t root = 48;
    std::uint8_t hi = 107;
    std::uint8_t loop_mode = 0;    // LoopMode bits
    std::uint64_t loop_begin = 0;  // byte positions within the wave's data
    std::uint64_t loop_end = 0;
    std::uint8_t begin_fraction = 0;  // high four bits
    std::uint8_t end_fraction = 0;
    std::uint8_t coding = 0;       // Coding bits
    std::uint8_t patch_modes = 0;  // mode byte of an UltraSound patch wave
    std::uint8_t balance = 7;      // pan position of an UltraSound patch wave
};

// Where the hub prints listings and errors; a test or the in-process entry gives its own streams.
struct Console {
    std::ostream* out;
    std::ostream* err;
    std::set<std::string> outputs;  // files written during this run (see claim_output)
    int failures = 0;               // errors reported by CheckError during this run
};
Console& console();  // the program's streams (std::cout / std::cerr by default)
void set_console(std::ostream& out, std::ostream& err);
// Records an output file of this run; false when an earlier wave or file of the same run already
// wrote that file, so that two inputs mapping to one name never silently overwrite each other.
bool claim_output(const std::string& path);
void reset_outputs();

class CNVTFile;
// The write-buffer hook: how write_sample emits converted bytes (0 or an error code).
using WriteBuffer = int (*)(CNVTFile& self, OutFile& out, const std::uint8_t* buffer,
                            std::size_t length, int flags);
int CNVTwrite_buffer(CNVTFile& self, OutFile& out, const std::uint8_t* buffer, std::size_t length,
                     int flags);

// The size of the sample pump's buffer: chunks are 480 (8-bit) or 960 (16-bit) bytes, doubled for
// stereo. Coded formats may rely on these sizes (whole packets per chunk).
constexpr std::size_t kSampleBuffer = 1920;

class CNVTFile {
public:
    CNVTFile();
    virtual ~CNVTFile();
    CNVTFile(const CNVTFile&) = delete;
    CNVTFile& operator=(const CNVTFile&) = delete;

    // Writes every wave (or, for a combined patch, all of them at once) into `directory` in the
    // target format; errors of single waves are reported and the loop goes on.
    virtual int convert(int target, const std::string& directory);
    // Reads `length` bytes of PCM in the wave's declared coding from the current input position.
    // Coded formats replace it and decode here; the pump seeks to the wave's offset first.
    virtual int read_buffer(std::uint8_t* buffer, std::size_t length, int coding);
    // Opens the input and parses it. The base opens the file and records the path (1 or 8 on
    // failure); readers call it first.
    virtual int Open(const std::string& path);
    // Prints the file's information and the table of its waves.
    virtual int View();

    int Close();  // frees the waves, closes the input
    bool is_open() const { return open_; }

    std::string Name() const;  // the base file name of the path given to Open
    const std::string& Path() const { return path_; }
    const std::string& Text() const { return text_; }
    int Waves() const { return static_cast<int>(waves_.size()); }
    std::uint64_t Size() const { return total_size_; }
    int source_type() const { return source_type_; }
    const WaveInfo& wave(int i) const { return waves_[static_cast<std::size_t>(i)]; }

    int ShowInfo();
    // Checks the target against the source, prints the header and calls the virtual convert.
    int Convert(int target, const std::string& directory);

    // Copies wave `index` to `out` in the coding `flags` (Coding bits; never more channels or bits
    // than the source has), through the write-buffer hook.
    int write_sample(OutFile& out, int index, int flags);

    // Writers: one wave (index) to one file of the format (path). Save_PAT also takes -1 for all
    // waves in one patch.
    int Save_PCM(const std::string& path, int index, int flags);
    int Save_WAV(const std::string& path, int index);
    int Save_PAT(const std::string& path, int index);
    int Save_UWF(const std::string& path, int index);
    int Save_FSM(const std::string& path, int index);
    int Save_S3I(const std::string& path, int index);
    int Save_VOC(const std::string& path, int index);
    int Save_SDS(const std::string& path, int index);
    int Save_SDX(const std::string& path, int index);
    int Save_SMP(const std::string& path, int index);
    int Save_AU(const std::string& path, int index);
    int Save_AIFF(const std::string& path, int index);
    int Save_IFF(const std::string& path, int index);

    // Tests and the frame may set where output goes; by default the program's console.
    std::ostream& out() const;
    std::ostream& err() const;

protected:
    // For readers: add a wave (kept in the table and counted in the total size).
    WaveInfo& add_wave(const WaveInfo& w);
    // Called by write_sample after seeking to the wave's offset and before the first read_buffer:
    // coded formats reset their decoding state here, so a wave that failed before does not affect
    // the next one.
    virtual void start_wave(int index);
    // Cuts a wave's size so that its data lies within the input file (offset past the end: size 0).
    void clamp_to_file(WaveInfo& w) const;
    void set_text(const std::string& t) { text_ = t; }
    InFile& stream() { return stream_; }

    InFile stream_;  // the input file
    bool open_ = false;
    int source_type_ = ft_none;
    std::string path_ = "NoName";
    std::string text_ = "No Text";
    std::vector<WaveInfo> waves_;
    std::uint64_t total_size_ = 0;
    WriteBuffer write_buffer_ = CNVTwrite_buffer;

private:
    std::uint8_t buffer_[kSampleBuffer];  // the sample pump's buffer
};

// A file whose format is recognised but has no reader in this build: it opens with error 2.
class UnsupportedFile : public CNVTFile {
public:
    explicit UnsupportedFile(int type) { source_type_ = type; }
    int Open(const std::string& path) override;
};

// ---- Frame helpers (also used by readers and writers) ----------------------------------------

// Reports a code: nothing for 0, else an empty line and "  ERROR   : <message> (<NAME>)" on the
// error stream. Returns the code.
int CheckError(int code, const std::string& name = std::string());
// A fixed-width text field made displayable: len - 1 characters, NUL and everything after it and
// every byte outside printable ASCII become spaces.
std::string CopyName(const char* text, std::size_t len);
std::string CopyName(const std::string& field, std::size_t len);
// A name or text field read from a file, made displayable (CopyName) and without the trailing
// spaces of its padding; at most max_chars characters.
std::string TextField(const std::string& raw, std::size_t max_chars);
// The output file name for wave `index` (-1: the only wave) of input `name` in extension `ext`.
std::string GetFileName(const std::string& name, int index, const std::string& ext);
// Where output file `name` goes in `directory` (empty: the current folder).
std::string output_path(const std::string& directory, const std::string& name);
// The display name of a note number (0..108; others "??").
const char* NoteName(int note);
// Ordered, non-overlapping key ranges (touching ranges pass).
bool CheckRange(const std::vector<WaveInfo>& waves);

}  // namespace cnvt
