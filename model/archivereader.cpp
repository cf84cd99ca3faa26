/*
 * Decodes little-endian numbers, byte blocks, counts and object tags from a span, moving one
 * shared position forward. The fixed-size and block reads go through Take, which checks the
 * remaining length before the position moves; counts, arrays and tags are built on those reads.
 * The first failure message stays and makes later reads yield zeros or empty values. Object tags
 * also depend on a table of indices that grows as the file is read, so objects must be read in the
 * order they were written.
 */
#include "model/archivereader.h"

#include <bit>
#include <cstring>

#include "model/archiveformat.h"

namespace {

constexpr std::size_t kMaxClassName = 63;

// A class name as it may safely appear in a message.
std::string Printable(const std::string& name) {
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive, so that c >> 4 stays a valid index into
    // the digits. A line feed comes out as \x0A.
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

CArchiveReader::CArchiveReader(std::span<const std::uint8_t> data,
                               std::map<std::string, std::uint16_t> knownClasses)
    : m_data(data), m_knownClasses(std::move(knownClasses)) {}

void CArchiveReader::Fail(std::string why) {
    if (m_error.empty()) m_error = std::move(why);
}

bool CArchiveReader::Take(std::size_t size, const char* what) {
    if (Failed()) return false;
    // Subtracting cannot wrap, because the position only advances after a successful check and so
    // never passes the end; adding size to the position could wrap for a huge size.
    if (m_data.size() - m_pos < size) {
        Fail(std::string("The file ends inside ") + what + ".");
        return false;
    }
    return true;
}

std::uint8_t CArchiveReader::ReadU8(const char* what) {
    if (!Take(1, what)) return 0;
    return m_data[m_pos++];
}

std::uint16_t CArchiveReader::ReadU16(const char* what) {
    if (!Take(2, what)) return 0;
    const std::uint16_t v = std::uint16_t(m_data[m_pos] | m_data[m_pos + 1] << 8);
    m_pos += 2;
    return v;
}

std::uint32_t CArchiveReader::ReadU32(const char* what) {
    if (!Take(4, what)) return 0;
    std::uint32_t v = 0;
    // Goes from the highest byte down, so the bytes 01 02 00 00 give 0x201, which is 513.
    for (int i = 3; i >= 0; --i) v = v << 8 | m_data[m_pos + i];
    m_pos += 4;
    return v;
}

std::int32_t CArchiveReader::ReadI32(const char* what) { return std::int32_t(ReadU32(what)); }

std::int64_t CArchiveReader::ReadI64(const char* what) {
    // All eight bytes are checked at once, so a value cut off halfway fails before its low half is
    // consumed.
    if (!Take(8, what)) return 0;
    // Two statements fix the order, low half first; within one expression the order of the two
    // calls would be unspecified.
    const std::uint64_t low = ReadU32(what);
    const std::uint64_t high = ReadU32(what);
    return std::int64_t(high << 32 | low);
}

float CArchiveReader::ReadF32(const char* what) { return std::bit_cast<float>(ReadU32(what)); }

void CArchiveReader::ReadBytes(std::uint8_t* out, std::size_t size, const char* what) {
    if (size == 0) return;
    if (!Take(size, what)) {
        // The buffer is zeroed so that the caller finds defined bytes, as with the numeric reads.
        std::memset(out, 0, size);
        return;
    }
    std::memcpy(out, m_data.data() + m_pos, size);
    m_pos += size;
}

std::uint32_t CArchiveReader::ReadCount(const char* what, std::size_t minElementSize) {
    std::uint32_t count = ReadU16(what);
    if (count == ArchiveFormat::kLongCount) count = ReadU32(what);
    if (Failed()) return 0;
    // Dividing the remaining bytes avoids the overflow that count times size could bring, and
    // needs a minElementSize above zero. With 10 bytes left and elements of 4, a count of 2 passes
    // and 3 fails.
    if (count > (m_data.size() - m_pos) / minElementSize) {
        Fail(std::string("Not an experiment file, or a damaged one: ") + what + " says it holds " +
             std::to_string(count) + ", more than the rest of the file can hold.");
        return 0;
    }
    return count;
}

std::vector<std::uint8_t> CArchiveReader::ReadByteArray(const char* what) {
    const std::uint32_t size = ReadCount(what, 1);
    if (Failed()) return {};
    std::vector<std::uint8_t> bytes(size);
    ReadBytes(bytes.data(), size, what);
    return bytes;
}

std::string CArchiveReader::ClassAt(std::uint32_t index, const char* what) {
    // Index 0 and the indices of objects hold an empty string, so a tag that names one of them as
    // a class is refused just like an index past the end.
    if (index >= m_indexed.size() || m_indexed[index].empty()) {
        Fail(std::string("Not an experiment file, or a damaged one: ") + what + " refers to class number " +
             std::to_string(index) + ", which the file has not named.");
        return {};
    }
    return m_indexed[index];
}

std::string CArchiveReader::ReadObjectTag(const char* what) {
    const std::uint16_t tag = ReadU16(what);
    if (Failed()) return {};

    std::string className;
    // This test must come before the one for the class bit, since 0xFFFF has that bit set too.
    if (tag == ArchiveFormat::kNewClassTag) {
        const std::uint16_t schema = ReadU16(what);
        const std::uint16_t length = ReadU16(what);
        if (Failed()) return {};
        if (length > kMaxClassName) {
            Fail(std::string("Not an experiment file, or a damaged one: ") + what + " names a class of " +
                 std::to_string(length) + " bytes; class names are shorter than 64.");
            return {};
        }
        className.resize(length);
        ReadBytes(reinterpret_cast<std::uint8_t*>(className.data()), length, what);
        if (Failed()) return {};
        const auto known = m_knownClasses.find(className);
        if (known == m_knownClasses.end()) {
            Fail("This is not an experiment file: " + std::string(what) + " is of class \"" +
                 Printable(className) + "\", which this program does not know.");
            return {};
        }
        if (schema != known->second) {
            Fail("The file stores class \"" + className + "\" in version " +
                 std::to_string(schema) + "; this program reads version " +
                 std::to_string(known->second) + ".");
            return {};
        }
        // The class takes its index before its first object does, matching WriteObjectTag. In a
        // new file the first class is 1 and its first object 2; the tag 0x8001 then names that
        // class again, and its second object becomes 3.
        m_indexed.push_back(className);
    } else if (tag & ArchiveFormat::kClassTagBit) {
        className = ClassAt(tag & ~ArchiveFormat::kClassTagBit, what);
    } else if (tag == ArchiveFormat::kBigIndexTag) {
        const std::uint32_t big = ReadU32(what);
        if (Failed()) return {};
        if (!(big & ArchiveFormat::kBigClassTagBit)) {
            Fail(std::string("Not an experiment file, or a damaged one: ") + what +
                 " refers to an earlier object where a new one belongs.");
            return {};
        }
        className = ClassAt(big & ~ArchiveFormat::kBigClassTagBit, what);
    } else {
        Fail(std::string("Not an experiment file, or a damaged one: ") + what +
             (tag == 0 ? " is a null object." : " refers to an earlier object where a new one belongs."));
        return {};
    }
    // ClassAt may have failed above; no index is given out for an object that was refused.
    if (Failed()) return {};
    m_indexed.push_back("");  // the object's own index
    return className;
}
