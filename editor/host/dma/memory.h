// The PC's physical address space as the DMA controllers see it. Nothing lives there unless a
// program maps it: a driver maps the buffer of a transfer for as long as the transfer runs, at an
// address of its own choosing or one the map picks, and takes it away afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class PhysicalMemory {
public:
    // The ISA bus: 24 address lines.
    static constexpr uint32_t limit = 1u << 24;
    // Where map() starts looking: above the interrupt table and the BIOS data, as a DOS program's
    // buffers would be.
    static constexpr uint32_t first_free = 0x10000;

    // Maps len bytes at p, read-only (an upload's source), at the lowest free paragraph; returns
    // the physical address. Throws std::length_error when the address space has no room.
    uint32_t map(const void* p, size_t len);
    // The same for a buffer the bus may write (a transfer from a device into memory).
    uint32_t map_writable(void* p, size_t len);
    // Maps at a given address. Throws std::logic_error when the range overlaps another mapping or
    // passes the end of the address space.
    void map_at(uint32_t phys, const void* p, size_t len);
    void map_writable_at(uint32_t phys, void* p, size_t len);
    // Removes the mapping that starts at phys; nothing happens when there is none.
    void unmap(uint32_t phys);

    // Unmapped addresses read as a floating bus (0xFF); writes there, or to a read-only mapping,
    // are lost.
    uint8_t read(uint32_t phys) const;
    void write(uint32_t phys, uint8_t value);
    size_t mappings() const { return regions_.size(); }

private:
    struct Region {
        uint32_t start;
        uint32_t len;
        const uint8_t* src;
        uint8_t* dst;  // null for a read-only mapping
    };
    uint32_t place(size_t len) const;
    void insert(uint32_t phys, const void* src, void* dst, size_t len);
    const Region* find(uint32_t phys) const;

    std::vector<Region> regions_;  // sorted by start, never overlapping
    mutable size_t last_ = 0;      // the region the last access found: transfers run in order
};

}  // namespace host
