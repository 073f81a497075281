// The listing of a file: what it is and its waves, as shown before a conversion and by a view.
#include <cstdio>
#include <ostream>

#include "convert/cnvtfile.h"

namespace cnvt {

namespace {
// Prints an open file's name, text and source format, and for a view adds a table with one row per
// wave and a closing total. View calls ShowInfo for the heading; both write to the stream from
// out() and return e_not_open, printing nothing, when no file is open. NoteName supplies the text
// of the note columns.
const char* const kNoteNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
}  // namespace

const char* NoteName(int note)
{
    // Static storage with a slot per note lets View use three returned pointers in one call; note
    // 48 gives "C4" (48 % 12 = 0, 48 / 12 = 4).
    static char names[108][5];
    static bool built = false;
    if (!built) {
        for (int n = 0; n < 108; ++n)
            std::snprintf(names[n], sizeof names[n], "%s%d", kNoteNames[n % 12], n / 12);
        built = true;
    }
    if (note < 0 || note >= 108) return "??";
    return names[note];
}

int CNVTFile::ShowInfo()
{
    if (!open_) return e_not_open;
    std::ostream& o = out();
    // The range check keeps source_type_ from indexing outside Format.
    o << "\n  File    : " << Name() << "\n  Text    : " << Text() << "\n  Source  : "
      << ((source_type_ > 0 && source_type_ < ft_count) ? Format[source_type_].name : "Unknown")
      << "\n";
    return e_ok;
}

int CNVTFile::View()
{
    if (!open_) return e_not_open;
    ShowInfo();
    std::ostream& o = out();
    o << "\n";
    if (source_type_ == ft_none) return e_ok;
    o << "    WaveSample      Size    Rate   Lo Root Hi   Ste 16B Loop   Begin   End\n";
    o << "    " << std::string(72, '-') << "\n";
    char line[256];
    for (const WaveInfo& w : waves_) {
        char notes[32];
        std::snprintf(notes, sizeof notes, "%-3s %-3s %-3s", NoteName(w.lo), NoteName(w.root),
                      NoteName(w.hi > 107 ? 107 : w.hi));
        const char* mark = " -- ";
        // Later tests override earlier ones, so backward wins over bidirectional, and that over a
        // plain loop.
        if (w.loop_mode & lm_loop) mark = " -->";
        if (w.loop_mode & lm_bidi) mark = "<-->";
        if (w.loop_mode & lm_backward) mark = "<-- ";
        std::snprintf(line, sizeof line, "    %s  %6llu  %5u  %-11s   %c   %c  %4s",
                      CopyName(w.name, 15).c_str(), static_cast<unsigned long long>(w.size), w.rate,
                      notes, (w.coding & c_stereo) ? 'x' : '-', (w.coding & c_16bit) ? 'x' : '-',
                      mark);
        o << line;
        if (w.loop_mode & lm_loop) {
            std::snprintf(line, sizeof line, "  %6llu  %6llu",
                          static_cast<unsigned long long>(w.loop_begin),
                          static_cast<unsigned long long>(w.loop_end));
            o << line;
        }
        o << "\n";
    }
    o << "\n\t\t\t" << Waves() << " WaveSample(s) use " << Size() << " Bytes\n";
    return e_ok;
}

}  // namespace cnvt
