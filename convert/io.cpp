/*
 * Carries bytes between the converters and the disk and remembers why the last transfer failed.
 * InFile checks each request against the size taken at open and keeps a sticky error flag, which
 * ChunkWalk resets as it steps from chunk to chunk. OutFile passes output to a file that takes
 * effect only at commit. Both, and TempFolder, put path and reason into one shared slot, which
 * take_failure() empties.
 */
#include "convert/io.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cnvt {

// ---- Temporaries removed on a signal ---------------------------------------------------------

bool note_temporary(const std::string& path, bool set)
{
    return safefile::note_temporary(path, set);
}

void remove_temporaries_on_signal() { safefile::remove_temporaries_on_signal(); }

// ---- Failure reasons ----------------------------------------------------------------------

namespace {
// One slot for the whole program, without a lock: a later failure overwrites an earlier one.
Failure g_failure;

// Error number 0 would read as success, so it is reported as an I/O error.
std::string reason_of(int err) { return std::strerror(err ? err : EIO); }
}  // namespace

void note_failure(const std::string& path, const std::string& reason)
{
    g_failure.path = path;
    // An empty reason means "nothing noted", so a failure without a text still gets one.
    g_failure.reason = reason.empty() ? reason_of(0) : reason;
}

Failure take_failure()
{
    Failure f = std::move(g_failure);
    // A moved-from string has no guaranteed value; the reset makes a second call return an empty
    // failure.
    g_failure = Failure{};
    return f;
}

void forget_failure() { g_failure = Failure{}; }

// ---- TempFolder -----------------------------------------------------------------------------

TempFolder::TempFolder(const std::string& prefix)
{
    // $TMPDIR as the user set it: a folder that does not work is reported, not replaced.
    const char* env = ::getenv("TMPDIR");
    std::string base = env && *env ? env : "/tmp";
    // The size test keeps a lone "/" from becoming an empty path.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string t = base + "/" + prefix + ".XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> b(t.begin(), t.end());
    b.push_back('\0');
    if (!::mkdtemp(b.data())) {
        note_failure(t, reason_of(errno));
        return;
    }
    // A folder that a signal could not remove is not used.
    if (!note_temporary(b.data(), true)) {
        ::rmdir(b.data());
        note_failure(b.data(), reason_of(EMFILE));
        return;
    }
    dir_ = b.data();
}

TempFolder::~TempFolder()
{
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // Paths leave the list only after the removal, so a signal in the middle of it still finds
    // them.
    for (const std::string& f : files_) note_temporary(f, false);
    note_temporary(dir_, false);
}

std::string TempFolder::path(const std::string& name)
{
    std::string p = dir_ + "/" + name;
    files_.push_back(p);
    // Noted before the caller creates the file, so there is no gap in which a signal would miss
    // it. Nothing is created here.
    note_temporary(p, true);
    return p;
}

// ---- InFile ---------------------------------------------------------------------------------

InFile::~InFile() { close(); }

bool InFile::open(const std::string& path)
{
    close();
    // Never a FIFO: a run must not wait for a writer.
    if (!f_.open(path, safefile::Accept::seekable)) {
        note_failure(path, f_.error());
        return false;
    }
    path_ = path;
    size_ = f_.size();
    pos_ = 0;
    good_ = true;
    return true;
}

void InFile::close()
{
    f_.close();
    size_ = pos_ = 0;
    good_ = true;
}

bool InFile::seek(std::uint64_t pos)
{
    // The end itself is a valid position: in a 5-byte file seek(5) works and seek(6) fails,
    // leaving pos_ where it was.
    if (!f_.is_open() || pos > size_) {
        good_ = false;
        return false;
    }
    if (pos != pos_ && !f_.seek(pos)) {
        good_ = false;
        return false;
    }
    pos_ = pos;
    return true;
}

bool InFile::skip(std::uint64_t n)
{
    // Comparing with remaining() avoids the sum pos_ + n, which could wrap around for a huge n.
    if (n > remaining()) {
        good_ = false;
        return false;
    }
    return seek(pos_ + n);
}

std::size_t InFile::read_some(void* buf, std::size_t n)
{
    if (!f_.is_open()) {
        good_ = false;
        return 0;
    }
    // A request cut here is no error: good_ stays set, and the caller sees the smaller count.
    if (n > remaining()) n = static_cast<std::size_t>(remaining());
    if (n == 0) return 0;
    const long got = f_.read(buf, n);
    if (got < 0) note_failure(path_, f_.error());
    const std::size_t done = got > 0 ? static_cast<std::size_t>(got) : 0;
    pos_ += done;
    if (done < n) {
        // The file shrank under us, or a read error: resynchronise and report.
        good_ = false;
        // pos_ counts only the bytes received; the file is moved back to it so that both agree
        // after clear().
        f_.seek(pos_);
    }
    return done;
}

bool InFile::read(void* buf, std::size_t n)
{
    if (n > remaining()) {
        good_ = false;
        return false;
    }
    // An earlier failure makes even a complete read return false, although its bytes are consumed,
    // so callers must clear() before they go on.
    return read_some(buf, n) == n && good_;
}

bool InFile::u8(std::uint8_t& v) { return read(&v, 1); }

bool InFile::u16le(std::uint16_t& v)
{
    unsigned char b[2];
    if (!read(b, 2)) return false;
    v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}
bool InFile::u16be(std::uint16_t& v)
{
    unsigned char b[2];
    if (!read(b, 2)) return false;
    v = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    return true;
}
bool InFile::u24le(std::uint32_t& v)
{
    unsigned char b[3];
    if (!read(b, 3)) return false;
    v = b[0] | (b[1] << 8) | (std::uint32_t(b[2]) << 16);
    return true;
}
bool InFile::u24be(std::uint32_t& v)
{
    unsigned char b[3];
    if (!read(b, 3)) return false;
    v = (std::uint32_t(b[0]) << 16) | (b[1] << 8) | b[2];
    return true;
}
bool InFile::u32le(std::uint32_t& v)
{
    unsigned char b[4];
    if (!read(b, 4)) return false;
    // Without the cast, a top byte of 0x80 or more would be shifted into the sign bit of an int.
    // Bytes 01 02 03 04 give 0x04030201.
    v = b[0] | (b[1] << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return true;
}
bool InFile::u32be(std::uint32_t& v)
{
    unsigned char b[4];
    if (!read(b, 4)) return false;
    v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (b[2] << 8) | b[3];
    return true;
}
bool InFile::text(std::string& s, std::size_t n)
{
    // The buffer is allocated before the bounds check, so a length taken from a file should be
    // capped by the caller first.
    s.assign(n, '\0');
    if (!read(s.data(), n)) {
        s.clear();
        return false;
    }
    return true;
}

// ---- ChunkWalk ------------------------------------------------------------------------------

int ChunkWalk::next()
{
    if (started_) {
        // Counts from the body, not from the stream position, so the caller may have read any part
        // of the chunk. A body at 20 with size 5 leads to 26, pad byte included. The sum is 64-bit
        // and cannot wrap for any 32-bit size.
        const std::uint64_t n = body + size + (size & 1);
        if (n > f_.size() || !f_.seek(n)) return 0;
    }
    started_ = true;
    // A failed read inside the previous chunk would otherwise make the header reads below fail
    // too.
    f_.clear();
    // Fewer than 8 bytes cannot hold a header; such a tail ends the walk without an error.
    if (f_.remaining() < 8) return 0;
    if (!f_.read(id, 4)) return -1;
    if (big_ ? !f_.u32be(size) : !f_.u32le(size)) return -1;
    body = f_.tell();
    avail = size < f_.remaining() ? size : f_.remaining();
    return 1;
}

bool ChunkWalk::is(const char* id4) const { return std::memcmp(id, id4, 4) == 0; }

// ---- OutFile --------------------------------------------------------------------------------

OutFile::~OutFile() { discard(); }

int OutFile::create(const std::string& path)
{
    // An output still open from an earlier create is dropped, not committed.
    discard();
    path_ = path;
    // A FIFO nobody reads fails at once instead of holding up the run.
    safefile::SaveOptions options;
    options.wait_for_reader = false;
    if (f_.open(path, options)) return 0;
    note_failure(path, reason_of(f_.error_number()));
    return 1;
}

int OutFile::write(const void* data, std::size_t n)
{
    if (f_.write(data, n)) return 0;
    note_failure(path_, reason_of(f_.error_number()));
    return 7;
}

// The put functions keep just the low bytes of v, without a range check: put16le(0x12345) writes
// 45 23.
int OutFile::put8(std::uint32_t v)
{
    unsigned char b = v & 0xFF;
    return write(&b, 1);
}
int OutFile::put16le(std::uint32_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    return write(b, 2);
}
int OutFile::put16be(std::uint32_t v)
{
    unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return write(b, 2);
}
int OutFile::put24le(std::uint32_t v)
{
    unsigned char b[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16)};
    return write(b, 3);
}
int OutFile::put24be(std::uint32_t v)
{
    unsigned char b[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v)};
    return write(b, 3);
}
int OutFile::put32le(std::uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return write(b, 4);
}
int OutFile::put32be(std::uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return write(b, 4);
}
int OutFile::zeros(std::size_t n)
{
    static const unsigned char z[256] = {};
    while (n > 0) {
        // Goes out in pieces of at most 256 bytes: 600 becomes 256, 256 and 88.
        std::size_t k = n < sizeof z ? n : sizeof z;
        if (write(z, k) != 0) return 7;
        n -= k;
    }
    return 0;
}
int OutFile::field(const std::string& s, std::size_t n)
{
    // k never exceeds n, so the padding count cannot wrap. "AB" in 4 bytes gives 41 42 00 00; a
    // text of n bytes or more fills the field and gets no NUL.
    std::size_t k = s.size() < n ? s.size() : n;
    if (write(s.data(), k) != 0) return 7;
    return zeros(n - k);
}

int OutFile::commit()
{
    // Fails without noting a reason, so the slot may be empty or hold an older failure.
    if (!f_.is_open()) return 7;
    if (f_.commit()) return 0;
    note_failure(path_, reason_of(f_.error_number()));
    return 7;
}

// Also called by create() and the destructor, so it runs on objects that never opened a file.
void OutFile::discard() { f_.discard(); }

}  // namespace cnvt
