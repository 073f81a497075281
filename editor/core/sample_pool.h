// What the start-up, the About box and the targets need of the sample store: whether samples are
// switched off for this target, the pool size, and the store's start-up and shut-down.
//
// Until the store itself is built on it, this base is the whole of it: a pool with no samples,
// so start-up succeeds and shut-down has nothing to delete.
#pragma once

#include <cstdint>

namespace core {

inline constexpr int32_t SAMPLE_POOL_SIZE = 200000;

class SamplePool {
public:
    virtual ~SamplePool() = default;

    int16_t DISABLE_SAMPLES = 0;  // 1: this target uses no samples
    int32_t SAMPLE_POOL = 0;      // pool size in bytes, set by INIT_SAMPLES

    // 1 when the store is ready (or switched off), 0 when it could not be set up.
    virtual int16_t INIT_SAMPLES()
    {
        SAMPLE_POOL = SAMPLE_POOL_SIZE;
        return 1;
    }
    // Deletes what the store left on disk and frees the pool.
    virtual void KILL_SAMPLES() {}
};

}  // namespace core
