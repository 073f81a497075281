// The run of one input file: the checks of the target, then every wave (or the whole instrument)
// written under its output name.
#include <cstdio>
#include <ostream>

#include "convert/cnvtfile.h"
#include "convert/formats.h"

namespace cnvt {

namespace {
// The targets written by the sample pump itself, as raw PCM.
bool is_raw_target(int t)
{
    // Each target named here needs its own case in the flags switch of convert(); without one its
    // flags would stay 0.
    return t == ft_snd || t == ft_raw || t == ft_669 || t == ft_mtm || t == ft_mod;
}
}  // namespace

// Prints the listing and the target's name, then turns away what cannot be run before convert()
// writes anything. The Target line comes ahead of the checks, so a refused run still shows what
// was asked for.
int CNVTFile::Convert(int target, const std::string& directory)
{
    int r = ShowInfo();
    if (r == e_ok && source_type_ == ft_none) return e_ok;
    std::ostream& o = out();
    const char* tname = "None";
    if (target == ft_out) {
        if (source_type_ > 0 && source_type_ < ft_count)
            tname = Format[Format[source_type_].item_type].name;
    } else if (target > 0 && target < ft_count) {
        int it = Format[target].item_type;
        tname = Format[it != ft_none ? it : target].name;
    }
    o << "  Target  : " << tname << "\n";
    if (!open_) return e_not_open;
    if (target == ft_gkh || target == ft_ins || target == ft_txw || target == ft_sdk)
        return e_out_format;
    if (target == source_type_) return e_same_format;
    // ft_out asks for the source's own kind of item, so a source format without an item type is
    // refused.
    if (target == ft_out && Format[source_type_].item_type == ft_none) return e_invalid_option;
    o << "\n";
    return convert(target, directory);
}

// Writes the whole instrument with one writer call (index -1), or else goes wave by wave. An error
// on the first path goes back to the caller; an error of one wave is printed and the next wave is
// still tried, so the loop ends in e_ok either way.
int CNVTFile::convert(int target, const std::string& directory)
{
    std::ostream& o = out();
    char line[512];
    if (target == ft_pat && source_type_ == ft_ins && CheckRange(waves_)) {
        WriterFn save = WriterFor(ft_pat);
        if (!save) return e_out_format;
        std::string name = GetFileName(Name(), -1, "PAT");
        std::snprintf(line, sizeof line, "\tExtracting %s (%2u Wave(s), %6llu Bytes)  -->  %s",
                      Text().c_str(), static_cast<unsigned>(Waves()),
                      static_cast<unsigned long long>(Size()), name.c_str());
        o << line << "\n";
        std::string path = output_path(directory, name);
        if (stream_.same_file(path)) return e_same_name;
        if (!claim_output(path)) return e_same_name;
        return (this->*save)(path, -1);
    }
    if (target == ft_out) {
        // The source type becomes the target only here, after Convert() has compared the two, so
        // its same-format check does not refuse these.
        switch (source_type_) {
            case ft_pat:
            case ft_ult:
            case ft_far:
            case ft_669:
            case ft_s3m:
            case ft_mtm:
            case ft_mod: target = source_type_; break;
            default: return e_out_format;
        }
    }
    // Keeps target a valid index for Format[target] in the loop below.
    if (target <= 0 || target >= ft_count) return e_out_format;
    WriterFn save = is_raw_target(target) ? nullptr : WriterFor(target);
    if (!is_raw_target(target) && !save) return e_out_format;
    for (int i = 0; i < Waves(); ++i) {
        const WaveInfo& w = waves_[static_cast<std::size_t>(i)];
        std::string name = GetFileName(Name(), Waves() < 2 ? -1 : i, Format[target].item_ext);
        std::snprintf(line, sizeof line, "\tExtracting %s (%6llu Bytes, %5u Hz)  -->  %s",
                      CopyName(w.name, 13).c_str(), static_cast<unsigned long long>(w.size), w.rate,
                      name.c_str());
        o << line << "\n";
        o.flush();
        std::string path = output_path(directory, name);
        forget_failure();
        int r;
        // Writing over the open input would destroy waves still to be read. That test comes first,
        // so such a path is not claimed either.
        if (stream_.same_file(path) || !claim_output(path)) {
            r = e_same_name;
        } else if (save) {
            // With ft_out a PAT source arrives here as its own target. A single wave is refused;
            // several are written one by one.
            r = (target == ft_pat && source_type_ == ft_pat && Waves() == 1)
                    ? e_same_format
                    : (this->*save)(path, i);
        } else {
            // A signed 16-bit stereo wave goes to ft_snd as c_16bit | c_stereo, to ft_raw with
            // c_signed added, to ft_mtm as c_16bit alone and to ft_669 as 0, which is 8-bit
            // unsigned mono.
            int keep = w.coding & (c_stereo | c_16bit);
            int flags = 0;
            switch (target) {
                case ft_snd: flags = keep; break;
                case ft_raw: flags = keep | c_signed; break;
                case ft_669: flags = 0; break;
                case ft_mtm: flags = w.coding & c_16bit; break;
                case ft_mod: flags = c_signed | c_swapped; break;
            }
            r = Save_PCM(path, i, flags);
        }
        if (r != e_ok) {
            CheckError(r, name);
            err() << "\n";
        }
    }
    return e_ok;
}

}  // namespace cnvt
