/*
 * Implements the three byte classes declared in bytes.h. ByteReader and ByteWriter send every
 * access through their private take, which checks the count against what is left and, on failure,
 * sets ok_ to false for good, so every later call fails too. ByteBuilder has no bounds and appends
 * in little-endian order.
 */
#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace kmx
{

ByteView asBytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

ByteView asBytes(const char* data, std::size_t size)
{
    return {reinterpret_cast<const std::uint8_t*>(data), size};
}

// Unlike ByteWriter::take this only checks; each caller advances pos_ itself. Comparing n with
// remaining() rather than adding it to pos_ cannot overflow. After a failure pos_ sits at the end:
// with 3 bytes at position 2, u16 asks for 2 of 1 left, fails, and pos_ becomes 3.
bool ByteReader::take(std::size_t n)
{
    if (!ok_ || n > remaining()) {
        ok_ = false;
        pos_ = data_.size();
        return false;
    }
    return true;
}

std::uint8_t ByteReader::u8()
{
    if (!take(1))
        return 0;
    return data_[pos_++];
}

std::uint16_t ByteReader::u16()
{
    if (!take(2))
        return 0;
    auto v = getLe16(data_.data() + pos_);
    pos_ += 2;
    return v;
}

std::uint32_t ByteReader::u32()
{
    if (!take(4))
        return 0;
    auto v = getLe32(data_.data() + pos_);
    pos_ += 4;
    return v;
}

ByteView ByteReader::bytes(std::size_t n)
{
    if (!take(n))
        return {};
    auto v = data_.subspan(pos_, n);
    pos_ += n;
    return v;
}

void ByteReader::skip(std::size_t n)
{
    if (take(n))
        pos_ += n;
}

void ByteReader::seek(std::size_t pos)
{
    if (pos > data_.size()) {
        ok_ = false;
        pos_ = data_.size();
        return;
    }
    pos_ = pos;
}

std::uint8_t* ByteWriter::take(std::size_t n)
{
    // Subtracting cannot wrap, since seek keeps pos_ within the buffer; a failed write leaves pos_
    // where it was.
    if (!ok_ || n > buf_.size() - pos_) {
        ok_ = false;
        return nullptr;
    }
    auto* p = buf_.data() + pos_;
    pos_ += n;
    return p;
}

ByteWriter& ByteWriter::u8(std::uint8_t v)
{
    if (auto* p = take(1))
        *p = v;
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t v)
{
    if (auto* p = take(2))
        putLe16(p, v);
    return *this;
}

ByteWriter& ByteWriter::u32(std::uint32_t v)
{
    if (auto* p = take(4))
        putLe32(p, v);
    return *this;
}

ByteWriter& ByteWriter::bytes(ByteView v)
{
    // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
    if (v.empty())
        return *this;
    if (auto* p = take(v.size()))
        std::memcpy(p, v.data(), v.size());
    return *this;
}

ByteWriter& ByteWriter::fill(std::uint8_t value, std::size_t n)
{
    if (n == 0)
        return *this;
    if (auto* p = take(n))
        std::memset(p, value, n);
    return *this;
}

ByteWriter& ByteWriter::seek(std::size_t pos)
{
    // Seeking to exactly the end is allowed, so an 8-byte buffer takes seek(8) but fails on the
    // next u8.
    if (pos > buf_.size())
        ok_ = false;
    else
        pos_ = pos;
    return *this;
}

ByteBuilder& ByteBuilder::u8(std::uint8_t v)
{
    data_.push_back(v);
    return *this;
}

ByteBuilder& ByteBuilder::u16(std::uint16_t v)
{
    // Low byte first: 0x1234 appends 0x34, then 0x12.
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

ByteBuilder& ByteBuilder::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

ByteBuilder& ByteBuilder::bytes(ByteView v)
{
    data_.insert(data_.end(), v.begin(), v.end());
    return *this;
}

ByteBuilder& ByteBuilder::fill(std::uint8_t value, std::size_t n)
{
    data_.insert(data_.end(), n, value);
    return *this;
}

} // namespace kmx
