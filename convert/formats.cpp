// The factory: one line per reader class and one per writer member. Add the include of a new
// reader's header and its case line in the block of its group; nothing else needs to change.
#include "convert/formats.h"

// ---- reader headers: sample formats (WAV, VOC, AU, AIFF, IFF, SMP, TXW) ----
#include "convert/aiff.h"
#include "convert/au.h"
#include "convert/iff.h"
#include "convert/smp.h"
#include "convert/txw.h"
#include "convert/voc.h"
#include "convert/wav.h"
// ---- reader headers: instrument and dump formats (PAT, UWF, FSM, S3I, SDS, SDX, SDK) ----
#include "convert/fsm.h"
#include "convert/pat.h"
#include "convert/s3i.h"
#include "convert/sdk.h"
#include "convert/sds.h"
#include "convert/sdx.h"
#include "convert/uwf.h"
// ---- reader headers: tracker modules (MOD, MTM, 669, ULT, FAR, S3M, DMF) ----
#include "convert/dmf.h"
#include "convert/f669.h"
#include "convert/far.h"
#include "convert/mod.h"
#include "convert/mtm.h"
#include "convert/s3m.h"
#include "convert/ult.h"
// ---- reader headers: EPS (GKH, INS) ----
#include "convert/gkhfile.h"
#include "convert/insfile.h"

namespace cnvt {

std::unique_ptr<CNVTFile> MakeReader(int type)
{
    switch (type) {
        // ---- readers: sample formats ----
        case ft_wav: return std::make_unique<WAVFile>();
        case ft_voc: return std::make_unique<VOCFile>();
        case ft_smp: return std::make_unique<SMPFile>();
        case ft_txw: return std::make_unique<TXWFile>();
        case ft_au: return std::make_unique<AUFile>();
        case ft_aif: return std::make_unique<AIFFFile>();
        case ft_iff: return std::make_unique<IFFFile>();
        // ---- readers: instrument and dump formats ----
        case ft_pat: return std::make_unique<PATFile>();
        case ft_uwf: return std::make_unique<UWFFile>();
        case ft_fsm: return std::make_unique<FSMFile>();
        case ft_s3i: return std::make_unique<S3IFile>();
        case ft_sds: return std::make_unique<SDSFile>();
        case ft_sdx: return std::make_unique<SDXFile>();
        case ft_sdk: return std::make_unique<SDKFile>();
        // ---- readers: tracker modules ----
        case ft_mod: return std::make_unique<MODFile>();
        case ft_mtm: return std::make_unique<MTMFile>();
        case ft_669: return std::make_unique<F669File>();
        case ft_ult: return std::make_unique<ULTFile>();
        case ft_far: return std::make_unique<FARFile>();
        case ft_s3m: return std::make_unique<S3MFile>();
        case ft_dmf: return std::make_unique<DMFFile>();
        // ---- readers: EPS ----
        case ft_gkh: return std::make_unique<GKHFile>();
        case ft_ins: return std::make_unique<INSFile>();
        default: return nullptr;
    }
}

WriterFn WriterFor(int target)
{
    switch (target) {
        // ---- writers ----
        case ft_wav: return &CNVTFile::Save_WAV;
        case ft_pat: return &CNVTFile::Save_PAT;
        case ft_uwf:
        case ft_ult: return &CNVTFile::Save_UWF;
        case ft_fsm:
        case ft_far: return &CNVTFile::Save_FSM;
        case ft_s3i:
        case ft_s3m: return &CNVTFile::Save_S3I;
        case ft_voc: return &CNVTFile::Save_VOC;
        case ft_sds: return &CNVTFile::Save_SDS;
        case ft_sdx: return &CNVTFile::Save_SDX;
        case ft_smp: return &CNVTFile::Save_SMP;
        case ft_au: return &CNVTFile::Save_AU;
        case ft_aif: return &CNVTFile::Save_AIFF;
        case ft_iff: return &CNVTFile::Save_IFF;
        default: return nullptr;
    }
}

}  // namespace cnvt
