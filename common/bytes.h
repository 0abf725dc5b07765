#pragma once
// Little-endian reading and writing with bounds checks. A read or write past the end
// never touches memory outside the buffer: it yields zeros, and the reader or writer
// stays failed (ok() == false) so the caller sees the error once, at the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kmx
{

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

ByteView asBytes(const std::string& s);
ByteView asBytes(const char* data, std::size_t size);

class ByteReader
{
public:
    explicit ByteReader(ByteView data) : data_(data) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // The next n bytes, or an empty view (and failure) when fewer remain.
    ByteView bytes(std::size_t n);
    void skip(std::size_t n);
    void seek(std::size_t pos);

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool ok() const { return ok_; }

private:
    bool take(std::size_t n);
    ByteView data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Writes into a buffer of fixed size, at the current position (seek to place a field
// at its offset).
class ByteWriter
{
public:
    explicit ByteWriter(std::span<std::uint8_t> buffer) : buf_(buffer) {}

    ByteWriter& u8(std::uint8_t v);
    ByteWriter& u16(std::uint16_t v);
    ByteWriter& u32(std::uint32_t v);
    ByteWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    ByteWriter& bytes(ByteView v);
    ByteWriter& fill(std::uint8_t value, std::size_t n);
    ByteWriter& seek(std::size_t pos);

    std::size_t position() const { return pos_; }
    std::size_t size() const { return buf_.size(); }
    bool ok() const { return ok_; }

private:
    std::uint8_t* take(std::size_t n);
    std::span<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends to a growing byte vector.
class ByteBuilder
{
public:
    ByteBuilder& u8(std::uint8_t v);
    ByteBuilder& u16(std::uint16_t v);
    ByteBuilder& u32(std::uint32_t v);
    ByteBuilder& bytes(ByteView v);
    ByteBuilder& fill(std::uint8_t value, std::size_t n);
    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }
    std::size_t size() const { return data_.size(); }

private:
    Bytes data_;
};

// Plain accessors for callers that have already checked the size.
inline std::uint16_t getLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace kmx
