// The factory: one line per reader class and one per writer member. Add the include of a new
// reader's header and its case line in the block of its group; nothing else needs to change.
#include "convert/formats.h"

// ---- reader headers: sample formats (WAV, VOC, AU, AIFF, IFF, SMP, TXW) ----
// ---- reader headers: instrument and dump formats (PAT, UWF, FSM, S3I, SDS, SDX, SDK) ----
// ---- reader headers: tracker modules (MOD, MTM, 669, ULT, FAR, S3M, DMF) ----
// ---- reader headers: EPS (GKH, INS) ----

namespace cnvt {

std::unique_ptr<CNVTFile> MakeReader(int type) {
  switch (type) {
    // ---- readers: sample formats ----
    // ---- readers: instrument and dump formats ----
    // ---- readers: tracker modules ----
    // ---- readers: EPS ----
    default:
      return nullptr;
  }
}

WriterFn WriterFor(int target) {
  switch (target) {
    // ---- writers ----
    default:
      return nullptr;
  }
}

}  // namespace cnvt
