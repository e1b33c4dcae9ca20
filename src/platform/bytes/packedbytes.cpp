#include "platform/bytes/packedbytes.h"

#include "platform/bytes/commonends.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include <lz4.h>

namespace {

// 64 bits of a seeded hash: two chunks' worth of different bytes that
// hash alike are not to be met in practice. The seed lets Qt use the
// processor's AES instructions, several bytes a cycle.
size_t hashOf(QByteArrayView bytes)
{
    return qHashBits(bytes.data(), size_t(bytes.size()), 0x5ab1e51c);
}

// The largest chunk is twice chunkSize: packing one needs at most this room.
constexpr int packRoom = LZ4_COMPRESSBOUND(int(2 * PackedBytes::chunkSize));

} // namespace

PackedBytes::PackedBytes(QByteArrayView bytes)
{
    putChunks(0, 0, QByteArray::fromRawData(bytes.data(), bytes.size()));
}

PackedBytes::PackedBytes(const PackedBytes &other)
    : m_chunks(other.m_chunks), m_starts(other.m_starts), m_size(other.m_size), m_hotIndex(other.m_hotIndex)
{
}

PackedBytes &PackedBytes::operator=(const PackedBytes &other)
{
    if (this == &other)
        return *this;
    m_chunks = other.m_chunks;
    m_starts = other.m_starts;
    m_size = other.m_size;
    m_hotIndex = other.m_hotIndex;
    m_unpacked = QByteArray();
    m_unpackedIndex = -1;
    return *this;
}

bool PackedBytes::equalsAt(qsizetype at, QByteArrayView other) const
{
    if (at < 0 || at + other.size() > m_size)
        return false;
    if (other.isEmpty())
        return true;
    const qsizetype index = chunkAt(at);
    const Chunk &chunk = m_chunks[size_t(index)];
    if (at == m_starts[size_t(index)] && other.size() == chunk.length) {
        // A chunk held as it is is compared as it is, sooner than hashed.
        if (chunk.data.size() == chunk.length)
            return QByteArrayView(chunk.data) == other;
        return hashOf(other) == chunk.hash;
    }
    bool same = true;
    visit(at, at + other.size(), [&](qsizetype offset, QByteArrayView run) {
        same = run == other.sliced(offset - at, run.size());
        return same;
    });
    return same;
}

qsizetype PackedBytes::sameStartAs(QByteArrayView other, qsizetype limit) const
{
    limit = std::min({limit, m_size, other.size()});
    qsizetype same = 0;
    visit(0, limit, [&](qsizetype offset, QByteArrayView run) {
        const qsizetype n = sameFromStart(run, other.sliced(offset, run.size()), run.size());
        same = offset + n;
        return n == run.size();
    });
    return same;
}

qsizetype PackedBytes::sameEndAs(QByteArrayView other, qsizetype limit) const
{
    limit = std::min({limit, m_size, other.size()});
    qsizetype same = 0;
    QByteArray scratch;
    for (qsizetype index = chunkCount() - 1; index >= 0 && same < limit; --index) {
        const QByteArrayView chunk = chunkBytes(index, scratch, false);
        const qsizetype step = std::min(chunk.size(), limit - same);
        const qsizetype n = sameFromEnd(chunk, other.first(other.size() - same), step);
        same += n;
        if (n < step)
            break;
    }
    return same;
}

PackedBytes::Chunk PackedBytes::keep(const QByteArray &bytes)
{
    // Shared with the unpacked bytes the object keeps, and with no hash:
    // a chunk held as it is is compared as it is.
    Chunk chunk;
    chunk.data = bytes;
    chunk.length = bytes.size();
    chunk.holdsLf = bytes.contains('\n');
    chunk.holdsCr = bytes.contains('\r');
    return chunk;
}

PackedBytes::Chunk PackedBytes::pack(QByteArrayView bytes)
{
    // Packed into a room that stays with the thread, then copied out at its
    // packed size: a chunk packed in place would keep the room's whole size.
    static thread_local const std::unique_ptr<char[]> room(new char[size_t(packRoom)]);
    const int packed = LZ4_compress_default(bytes.data(), room.get(), int(bytes.size()), packRoom);
    Chunk chunk;
    chunk.data = packed <= 0 || packed >= bytes.size() ? bytes.toByteArray() : QByteArray(room.get(), packed);
    chunk.length = bytes.size();
    chunk.holdsLf = bytes.contains('\n');
    chunk.holdsCr = bytes.contains('\r');
    chunk.hash = hashOf(bytes);
    return chunk;
}

void PackedBytes::unpackInto(const Chunk &chunk, char *into)
{
    if (chunk.data.size() == chunk.length) {
        std::memcpy(into, chunk.data.constData(), size_t(chunk.length));
        return;
    }
    const int unpacked =
            LZ4_decompress_safe(chunk.data.constData(), into, int(chunk.data.size()), int(chunk.length));
    // Only memory overwritten from elsewhere gets here; going on would write
    // wrong bytes into the file.
    if (unpacked != chunk.length)
        qFatal("PackedBytes: a chunk does not unpack to its length");
}

void PackedBytes::putChunks(qsizetype first, qsizetype last, const QByteArray &bytes, bool hot)
{
    // Cut evenly, so that every chunk of a long stretch is between one and
    // two chunkSize long.
    const qsizetype count = bytes.isEmpty() ? 0
            : bytes.size() <= 2 * chunkSize ? 1
                                            : bytes.size() / chunkSize;
    std::vector<Chunk> made;
    made.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype begin = i * bytes.size() / count;
        const qsizetype end = (i + 1) * bytes.size() / count;
        made.push_back(hot && count == 1 ? keep(bytes) : pack(bytes.sliced(begin, end - begin)));
    }
    const auto at = m_chunks.begin() + first;
    if (count == last - first) {
        std::move(made.begin(), made.end(), at);
    } else {
        m_chunks.insert(m_chunks.erase(at, m_chunks.begin() + last), std::make_move_iterator(made.begin()),
                        std::make_move_iterator(made.end()));
    }
    updateStarts(first);
}

void PackedBytes::updateStarts(qsizetype fromChunk)
{
    m_starts.resize(m_chunks.size());
    for (size_t i = size_t(fromChunk); i < m_chunks.size(); ++i)
        m_starts[i] = i == 0 ? 0 : m_starts[i - 1] + m_chunks[i - 1].length;
    m_size = m_chunks.empty() ? 0 : m_starts.back() + m_chunks.back().length;
}

qsizetype PackedBytes::chunkAt(qsizetype at) const
{
    return std::upper_bound(m_starts.begin(), m_starts.end(), at) - m_starts.begin() - 1;
}

const QByteArray &PackedBytes::unpacked(qsizetype index) const
{
    if (index != m_unpackedIndex)
        keepUnpacked(index, 0);
    return m_unpacked;
}

void PackedBytes::keepUnpacked(qsizetype index, qsizetype room) const
{
    const Chunk &chunk = m_chunks[size_t(index)];
    // The buffer is used again unless a copy still shares it.
    if (!m_unpacked.isDetached() || m_unpacked.capacity() < chunk.length + room) {
        m_unpacked = QByteArray();
        m_unpacked.reserve(chunk.length + room);
    }
    m_unpacked.resize(chunk.length);
    unpackInto(chunk, m_unpacked.data());
    m_unpackedIndex = index;
}

void PackedBytes::prepareEditAt(qsizetype at) const
{
    if (m_chunks.empty())
        return;
    const qsizetype index = chunkAt(std::clamp<qsizetype>(at, 0, m_size - 1));
    // A page of room takes the keys of a while before the bytes move.
    if (index != m_unpackedIndex || m_unpacked.capacity() == m_unpacked.size())
        keepUnpacked(index, 4 * kib);
}

QByteArrayView PackedBytes::chunkBytes(qsizetype index, QByteArray &scratch, bool keep) const
{
    const Chunk &chunk = m_chunks[size_t(index)];
    if (chunk.data.size() == chunk.length)
        return chunk.data;
    if (keep || index == m_unpackedIndex)
        return unpacked(index);
    scratch.resize(chunk.length);
    unpackInto(chunk, scratch.data());
    return scratch;
}

QByteArray PackedBytes::toByteArray() const
{
    if (isEmpty())
        return {};
    QByteArray all(m_size, Qt::Uninitialized);
    for (size_t i = 0; i < m_chunks.size(); ++i)
        unpackInto(m_chunks[i], all.data() + m_starts[i]);
    return all;
}

QByteArray PackedBytes::mid(qsizetype from, qsizetype length) const
{
    if (from > m_size)
        return {};
    if (from < 0) {
        if (length >= 0)
            length = std::max<qsizetype>(0, length + from);
        from = 0;
    }
    if (length < 0 || length > m_size - from)
        length = m_size - from;
    QByteArray bytes(length, Qt::Uninitialized);
    visit(from, from + length, [&](qsizetype offset, QByteArrayView run) {
        std::memcpy(bytes.data() + (offset - from), run.data(), size_t(run.size()));
        return true;
    });
    return bytes;
}

char PackedBytes::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    const qsizetype index = chunkAt(i);
    QByteArray scratch;
    return chunkBytes(index, scratch, true).at(i - m_starts[index]);
}

qsizetype PackedBytes::lastIndexOf(char c, qsizetype before) const
{
    before = std::min(before, m_size);
    if (before <= 0)
        return -1;
    const qsizetype last = chunkAt(before - 1);
    QByteArray scratch;
    for (qsizetype index = last; index >= 0; --index) {
        if (!m_chunks[size_t(index)].mayHold(c))
            continue;
        // The chunk the search starts in is the one read around; the ones
        // before it are passed through once.
        const QByteArrayView bytes = chunkBytes(index, scratch, index == last);
        const qsizetype length = std::min(before, chunkEnd(index)) - m_starts[index];
        if (const void *found = ::memrchr(bytes.data(), c, size_t(length)))
            return m_starts[index] + (static_cast<const char *>(found) - bytes.data());
    }
    return -1;
}

void PackedBytes::replace(qsizetype from, qsizetype removed, QByteArrayView inserted)
{
    from = std::clamp<qsizetype>(from, 0, m_size);
    removed = std::clamp<qsizetype>(removed, 0, m_size - from);
    if (removed == 0 && inserted.isEmpty())
        return;
    if (m_chunks.empty()) {
        putChunks(0, 0, QByteArray::fromRawData(inserted.data(), inserted.size()));
        return;
    }
    // Chunks [begin, end) are unpacked and packed again; of those between
    // the first and the last one touched, nothing is kept, and they are
    // dropped unread.
    qsizetype begin = from < m_size ? chunkAt(from) : chunkCount() - 1;
    qsizetype end = (removed > 0 ? chunkAt(from + removed - 1) : begin) + 1;
    // The chunk kept as it is for the last edit is packed once this one
    // goes elsewhere; lengths do not change, nor do the offsets.
    if (m_hotIndex >= 0 && (m_hotIndex < begin || m_hotIndex >= end)) {
        Chunk &hot = m_chunks[size_t(m_hotIndex)];
        hot = pack(hot.data);
    }
    const qsizetype hotBefore = std::exchange(m_hotIndex, -1);
    const qsizetype headLength = from - m_starts[begin];
    const qsizetype tailFrom = from + removed - m_starts[end - 1];
    const qsizetype tailLength = m_chunks[end - 1].length - tailFrom;

    QByteArray bytes;
    if (begin + 1 == end && headLength + tailLength > 0) {
        // One chunk: edited in place in its unpacked bytes, taken from the
        // object so that they are not copied.
        bytes = unpacked(begin);
        m_unpacked = QByteArray();
        // The chunk kept as it is for the edit before goes anyway: with
        // its bytes no longer shared, they are edited where they lie.
        if (begin == hotBefore)
            m_chunks[size_t(begin)].data = QByteArray();
        bytes.replace(headLength, removed, inserted);
    } else {
        bytes.reserve(headLength + inserted.size() + tailLength);
        QByteArray scratch;
        if (headLength > 0)
            bytes.append(chunkBytes(begin, scratch, false).first(headLength));
        bytes.append(inserted);
        if (tailLength > 0)
            bytes.append(chunkBytes(end - 1, scratch, false).sliced(tailFrom));
    }
    m_unpackedIndex = -1;

    if (!bytes.isEmpty() && bytes.size() < chunkSize / 4 && end - begin < chunkCount()) {
        QByteArray scratch;
        if (end < chunkCount())
            bytes.append(chunkBytes(end++, scratch, false));
        else
            bytes.prepend(chunkBytes(--begin, scratch, false));
    }
    const qsizetype startOfBytes = m_starts[begin];
    const qsizetype chunksBefore = chunkCount();
    putChunks(begin, end, bytes, true);
    const qsizetype made = chunkCount() - chunksBefore + (end - begin);
    if (made == 0)
        return;
    if (made == 1)
        m_hotIndex = begin;

    // The chunk where the edit ends is kept unpacked: the next read or
    // keystroke is most likely there.
    const qsizetype editEnd = std::min(from + inserted.size(), m_size - 1);
    const qsizetype index = std::clamp(chunkAt(editEnd), begin, begin + made - 1);
    if (made == 1)
        m_unpacked = std::move(bytes);
    else
        m_unpacked = bytes.sliced(m_starts[index] - startOfBytes, m_chunks[size_t(index)].length);
    m_unpackedIndex = index;
}

void PackedBytes::truncate(qsizetype size)
{
    if (size < m_size)
        replace(std::max<qsizetype>(size, 0), m_size - std::max<qsizetype>(size, 0), {});
}

bool PackedBytes::operator==(QByteArrayView other) const
{
    if (other.size() != m_size)
        return false;
    bool same = true;
    visit(0, m_size, [&](qsizetype offset, QByteArrayView run) {
        same = std::memcmp(run.data(), other.data() + offset, size_t(run.size())) == 0;
        return same;
    });
    return same;
}

qsizetype PackedBytes::packedSize() const
{
    qsizetype size = 0;
    for (const Chunk &chunk : m_chunks)
        size += chunk.data.size();
    return size;
}
