/*
 * Keeps a sorted list of pieces of host memory, each answering at a range of bus addresses, and
 * serves single-byte reads and writes from it. Every mapping call goes through insert, which
 * refuses overlaps and keeps the order that place relies on to find a gap in one pass. Reads and
 * writes go through find, which tries the region of the previous hit before it searches the list.
 */
#include "editor/host/dma/memory.h"

#include <algorithm>
#include <stdexcept>

namespace host {

namespace {
// A mapping of no bytes still holds its address, so that unmap finds it.
uint64_t span(size_t len) { return len == 0 ? 1 : len; }
}  // namespace

uint32_t PhysicalMemory::place(size_t len) const
{
    uint64_t at = first_free;
    for (const Region& r : regions_) {
        if (r.start + span(r.len) <= at) continue;
        if (at + span(len) <= r.start) break;
        // The next candidate is the first multiple of 16 at or after the region's end: 5 bytes at
        // 0x10000 end at 0x10005, so it is 0x10010.
        at = (r.start + span(r.len) + 15) & ~uint64_t{15};
    }
    if (at + len > limit) throw std::length_error("no room in the DMA address space");
    return static_cast<uint32_t>(at);
}

void PhysicalMemory::insert(uint32_t phys, const void* src, void* dst, size_t len)
{
    if (uint64_t{phys} + len > limit) throw std::logic_error("mapping passes the 16 MB bus limit");
    for (const Region& r : regions_)
        if (r.start < phys + span(len) && phys < r.start + span(r.len))
            throw std::logic_error("mapping overlaps another");
    // Both checks come before the list is touched, so a mapping that throws leaves it unchanged.
    auto pos = std::lower_bound(regions_.begin(), regions_.end(), phys,
                                [](const Region& r, uint32_t a) { return r.start < a; });
    regions_.insert(pos, Region{phys, static_cast<uint32_t>(len), static_cast<const uint8_t*>(src),
                                static_cast<uint8_t*>(dst)});
    last_ = 0;
}

uint32_t PhysicalMemory::map(const void* p, size_t len)
{
    uint32_t at = place(len);
    insert(at, p, nullptr, len);
    return at;
}

uint32_t PhysicalMemory::map_writable(void* p, size_t len)
{
    uint32_t at = place(len);
    insert(at, p, p, len);
    return at;
}

void PhysicalMemory::map_at(uint32_t phys, const void* p, size_t len)
{
    insert(phys, p, nullptr, len);
}

void PhysicalMemory::map_writable_at(uint32_t phys, void* p, size_t len)
{
    insert(phys, p, p, len);
}

void PhysicalMemory::unmap(uint32_t phys)
{
    auto it = std::find_if(regions_.begin(), regions_.end(),
                           [phys](const Region& r) { return r.start == phys; });
    if (it != regions_.end()) regions_.erase(it);
    last_ = 0;
}

const PhysicalMemory::Region* PhysicalMemory::find(uint32_t phys) const
{
    if (last_ < regions_.size()) {
        const Region& r = regions_[last_];
        // The subtraction is unsigned: an address below the start wraps to a huge number, so one
        // comparison tests both ends, and an empty region matches nothing.
        if (phys - r.start < r.len) return &r;
    }
    for (size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        if (phys - r.start < r.len) {
            last_ = i;
            return &r;
        }
    }
    return nullptr;
}

uint8_t PhysicalMemory::read(uint32_t phys) const
{
    const Region* r = find(phys);
    return r ? r->src[phys - r->start] : 0xFF;
}

void PhysicalMemory::write(uint32_t phys, uint8_t value)
{
    const Region* r = find(phys);
    if (r && r->dst) r->dst[phys - r->start] = value;
}

}  // namespace host
