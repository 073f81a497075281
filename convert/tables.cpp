// The tables of the converter: the error messages and the formats it knows.
#include "convert/cnvtfile.h"

namespace cnvt {

// The texts stand in the order of the e_ codes, so a new code needs its text at the same position.
// The compiler refuses more than e_count texts, but with fewer the last entries are null pointers.
// A comma lost between two texts also compiles: it joins them and moves the later ones up by one.
const char* const Error[e_count] = {
    "No Error",
    "File can't be opened",
    "The input format file is unsupported",
    "The input file uses more than 2 channels",
    "The input file uses more than 16 bits resolution",
    "The input file uses an unsupported data compression",
    "File can't be read",
    "File can't be written",
    "Opened file must be closed first",
    "File must be opened before used",
    "Undefined entry",
    "Specified output format is unsupported",
    "The wave is too big for the output format",
    "The target and the source file format are the same",
    "Invalid option for this format",
    "The target and the source file have the same name",
    "There are no files to convert",
    "Invalid command line option",
};

// A row's position ties it to its ft_ value, so a row added or moved here must match the order of
// those constants. Where the third column names a type other than ft_none, the fourth goes with
// it, but it need not repeat the extension in that type's own row: the MOD row has ft_raw with
// SAM, while the MTM row has ft_raw with RAW.
const FormatEntry Format[ft_count] = {
    {"None", "", ft_none, ""},
    {"PCM Unsigned Raw Sound File", "SND", ft_none, "SND"},
    {"PCM Signed Raw Sound File", "RAW", ft_none, "RAW"},
    {"Ensoniq EPS Disk Image", "GKH", ft_ins, "INS"},
    {"Ensoniq EPS Instrument File", "INS", ft_none, "INS"},
    {"Microsoft Windows RIFF WAVE", "WAV", ft_none, "WAV"},
    {"Gravis Ultrasound Patch", "PAT", ft_pat, "PAT"},
    {"UltraTracker WaveSample", "UWF", ft_none, "UWF"},
    {"UltraTracker Module", "ULT", ft_uwf, "UWF"},
    {"Farandole Composer WaveSample", "FSM", ft_none, "FSM"},
    {"Farandole Composer Module", "FAR", ft_fsm, "FSM"},
    {"669 Tracker Module", "669", ft_snd, "SND"},
    {"Digiplayer/ST3 Sample File", "S3I", ft_none, "SMP"},
    {"Scream Tracker v3 Module", "S3M", ft_s3i, "SMP"},
    {"MultiTracker Module", "MTM", ft_raw, "RAW"},
    {"Protracker/Fastracker/Startracker Module", "MOD", ft_raw, "SAM"},
    {"Creative Lab's Sound File", "VOC", ft_none, "VOC"},
    {"MIDI Sample DUMP Standard File", "SDS", ft_none, "SDS"},
    {"Sample DUMP Exchange File", "SDX", ft_none, "SDX"},
    {"Samplevision File", "SMP", ft_none, "SMP"},
    {"Yamaha TX-16W Wave File", "TXW", ft_none, "TXW"},
    {"Roland S-550/S-50/S-330 Disk Image", "SDK", ft_none, "SDK"},
    {"Sun/Next Audio File", "AU", ft_none, "AU"},
    {"Audio Interchange Format File (AIFF)", "AIF", ft_none, "AIF"},
    {"Interchange Format File (IFF)", "IFF", ft_none, "IFF"},
    {"Delusion Digital Music File", "DMF", ft_raw, "RAW"},
};

}  // namespace cnvt
