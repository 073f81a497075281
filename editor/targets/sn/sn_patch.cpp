/*
 * Appends patch, filter and echo records to their lists and looks patches up by position.
 */
#include "editor/targets/sn/sn_patch.h"

namespace targets {

std::array<uint8_t, SN_PATCH_BYTES> SN_CONSOLE_FORM(const sn_patch& p)
{
    return {p.lvol, p.rvol, p.ad, p.sr, p.smpno, p.vol};
}

int SnPatches::SN_ADD_PATCH(sn_patch p)
{
    SN_PATCHES.push_back(std::move(p));
    // Counted after the append, so the first patch gets 0.
    return SN_NUM_PATCH() - 1;
}

sn_patch* SnPatches::SN_FIND_PATCH(int n)
{
    // The pointer goes into the vector's storage, so a later SN_ADD_PATCH may leave it dangling.
    return n >= 0 && n < SN_NUM_PATCH() ? &SN_PATCHES[static_cast<size_t>(n)] : nullptr;
}

const sn_patch* SnPatches::SN_FIND_PATCH(int n) const
{
    return n >= 0 && n < SN_NUM_PATCH() ? &SN_PATCHES[static_cast<size_t>(n)] : nullptr;
}

// The reference holds only until the list grows again.
filt_parm& SnPatches::SN_NEW_FILT_PARM() { return FP_LIST.emplace_back(); }

void SnPatches::SN_INIT_FILTPARM() { SN_NEW_FILT_PARM().coef = {127, 0, 0, 0, 0, 0, 0, 0}; }

echo_parm& SnPatches::SN_NEW_ECHO_PARM() { return EP_LIST.emplace_back(); }

void SnPatches::SN_INIT_ECHOPARM() { SN_NEW_ECHO_PARM() = echo_parm{}; }

}  // namespace targets
