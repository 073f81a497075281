// Super NES patches: one BRR sample with the sound chip's volumes and envelope, and the filter
// and echo parameter records kept with the module.
//
// A patch goes to the console as six bytes (its console form): lvol, rvol, ad, sr, smpno, vol.
// smpno is the console's sample slot of the patch's sample (0-31), or SN_NO_SLOT.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace samples {
struct sample;
}

namespace targets {

inline constexpr size_t SN_PATCH_BYTES = 6;
inline constexpr uint8_t SN_NO_SLOT = 0xFF;
// ad bit 7: the envelope is on (packing always sets it).
inline constexpr uint8_t SN_AD_ENVELOPE = 0x80;

struct sn_patch {
    std::optional<std::string> name;  // none: unnamed
    uint8_t lvol = 0;
    uint8_t rvol = 0;
    uint8_t ad = SN_AD_ENVELOPE;  // bit 7 envelope on, bits 6-4 decay index, bits 3-0 attack index
    uint8_t sr = 0;               // bits 7-5 sustain level index, bits 4-0 release index
    uint8_t smpno = SN_NO_SLOT;   // the console slot of the sample
    uint8_t vol = 0;              // 0-127
    samples::sample* samp = nullptr;  // the BRR sample in the sample store, or none
    // 1: the sample's data go to its slot again at the next internal update.
    int16_t resend = 0;
};

// The six bytes the console keeps for a patch.
std::array<uint8_t, SN_PATCH_BYTES> SN_CONSOLE_FORM(const sn_patch& p);

struct filt_parm {
    std::array<uint8_t, 8> coef{};
};

struct echo_parm {
    uint8_t delay = 0, fb = 0, mask = 0, lvol = 0, rvol = 0, filt = 0;
};

// The patch list with the filter and echo parameter lists. Patch numbers are list positions
// from 0.
struct SnPatches {
    std::vector<sn_patch> SN_PATCHES;
    std::vector<filt_parm> FP_LIST;
    std::vector<echo_parm> EP_LIST;

    int SN_NUM_PATCH() const { return static_cast<int>(SN_PATCHES.size()); }
    int SN_NUM_FILT() const { return static_cast<int>(FP_LIST.size()); }
    int SN_NUM_ECHO() const { return static_cast<int>(EP_LIST.size()); }

    // Appends p; its number.
    int SN_ADD_PATCH(sn_patch p);
    // The n-th patch from 0, or null (a negative n too).
    sn_patch* SN_FIND_PATCH(int n);
    const sn_patch* SN_FIND_PATCH(int n) const;

    // A new filter record at the end (its coefficients are its caller's) / the default one:
    // coefficients 127, 0, 0, 0, 0, 0, 0, 0.
    filt_parm& SN_NEW_FILT_PARM();
    void SN_INIT_FILTPARM();
    // A new echo record at the end / the default one: six zero bytes.
    echo_parm& SN_NEW_ECHO_PARM();
    void SN_INIT_ECHOPARM();
};

}  // namespace targets
