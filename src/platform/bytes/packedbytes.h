#pragma once

#include "platform/sizes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// A byte string held packed, in chunks of about chunkSize bytes, each
// compressed with LZ4 on its own (or kept as it is where packing would not
// make it smaller): the encoded bytes of a large file take a fraction of
// their size, and an edit unpacks and packs again only the chunks it
// touches, so that a keystroke in a 100 MB file costs a chunk, not the file.
//
// A copy is cheap, its chunks shared, and is safe to read on another thread
// while the original changes: chunks are never changed in place, an edit
// puts new ones in. Each object keeps the last chunk it unpacked, so that
// reading around one place again and again unpacks it once; that keeps one
// object to one thread at a time, even for reading.
//
// LZ4 rather than zstd: zstd at its fastest packs the benchmark's text to
// 45-50% instead of 60-63%, but unpacks at half the speed, and a save may
// read all the bytes to compare them with the file.
class PackedBytes
{
public:
    // A chunk grows to twice this size before it is split, and one that
    // shrinks under a quarter of it joins a neighbour.
    static constexpr qsizetype chunkSize = 64 * kib;

    PackedBytes() = default;
    explicit PackedBytes(QByteArrayView bytes);
    // A copy shares the chunks but not the chunk kept unpacked: that buffer
    // is unpacked into and edited where it lies, which a copy read on
    // another thread must never be in the middle of.
    PackedBytes(const PackedBytes &other);
    PackedBytes &operator=(const PackedBytes &other);
    PackedBytes(PackedBytes &&) noexcept = default;
    PackedBytes &operator=(PackedBytes &&) noexcept = default;
    ~PackedBytes() = default;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // All the bytes unpacked: for the rare paths that need them at once.
    QByteArray toByteArray() const;
    // Bytes [from, from + length), clamped to the bytes held as
    // QByteArray::mid() clamps; a negative length reads to the end.
    QByteArray mid(qsizetype from, qsizetype length = -1) const;
    // The byte at i, which is in range.
    char at(qsizetype i) const;
    // Where the last `c` before offset `before` is, or -1 where none is. A
    // search for a line end passes over the chunks that hold none unread,
    // so that finding the start of a long line does not unpack all of it.
    qsizetype lastIndexOf(char c, qsizetype before) const;

    // Bytes [from, from + removed) become `inserted`, the range clamped to
    // the bytes held.
    void replace(qsizetype from, qsizetype removed, QByteArrayView inserted);
    void truncate(qsizetype size);
    void append(QByteArrayView bytes) { replace(m_size, 0, bytes); }

    // Unpacks the chunk that holds offset `at` as the one kept unpacked, with
    // room to grow: a key there then edits it where it lies, with nothing
    // to unpack or allocate. Done while the program is idle, it spares the
    // first key after a load, or after the caret moved, the time of both.
    void prepareEditAt(qsizetype at) const;

    // Calls visit(offset, QByteArrayView run) for bytes [from, to), once for
    // each chunk they fall in, in order, until it returns false. A run is
    // valid only during its call.
    template<typename Visit>
    void visit(qsizetype from, qsizetype to, Visit &&visit) const;

    // Compared chunk by chunk, never unpacking the whole.
    bool operator==(QByteArrayView other) const;

    // How many of their first bytes these and `other` share, looking at no
    // more than `limit`; and the same for their last bytes. A chunk at a
    // time, up to the first that differs: a file read whole is compared
    // with the bytes the box shows without unpacking them all.
    qsizetype sameStartAs(QByteArrayView other, qsizetype limit) const;
    qsizetype sameEndAs(QByteArrayView other, qsizetype limit) const;

    // The end of the chunk that holds offset `at`, which is in range: a
    // compare that reads a chunk's span at a time stops there.
    qsizetype chunkEndAt(qsizetype at) const { return chunkEnd(chunkAt(at)); }
    // Whether `other` equals bytes [at, at + other.size()). Where it spans a
    // whole chunk, the chunk's hash tells, with nothing unpacked: a save
    // compares the whole file at a key when the file is no longer as the
    // program last wrote it, and unpacking it all took five times as long
    // as reading it.
    bool equalsAt(qsizetype at, QByteArrayView other) const;

    // The bytes the chunks take packed, and how many chunks there are.
    qsizetype packedSize() const;
    qsizetype chunkCount() const { return qsizetype(m_chunks.size()); }

private:
    struct Chunk
    {
        // LZ4's block format, or the bytes themselves when data.size()
        // equals length: packing never made a chunk larger.
        QByteArray data;
        qsizetype length = 0;
        bool holdsLf = false;
        bool holdsCr = false;
        // Of the unpacked bytes; none for a chunk kept as it is, which is
        // compared as it is.
        size_t hash = 0;

        // False where the chunk is known not to hold the byte.
        bool mayHold(char c) const { return c == '\n' ? holdsLf : c == '\r' ? holdsCr : true; }
    };

    static Chunk pack(QByteArrayView bytes);
    // A chunk of the bytes as they are.
    static Chunk keep(const QByteArray &bytes);
    // Cuts the bytes into chunks in the place of chunks [first, last); one
    // chunk's worth is kept as it is when `hot`, not packed.
    void putChunks(qsizetype first, qsizetype last, const QByteArray &bytes, bool hot = false);
    void updateStarts(qsizetype fromChunk);

    // The chunk that holds offset `at`, which is in range.
    qsizetype chunkAt(qsizetype at) const;
    qsizetype chunkEnd(qsizetype index) const { return m_starts[index] + m_chunks[index].length; }
    // The unpacked bytes of a chunk, kept as the last one unpacked.
    const QByteArray &unpacked(qsizetype index) const;
    // Unpacks a chunk as the one kept unpacked, with at least `room` to
    // grow into without moving.
    void keepUnpacked(qsizetype index, qsizetype room) const;
    // The chunk's bytes: as stored where packing did not pay, the chunk kept
    // unpacked, the chunk unpacked to be kept from now on where `keep` says
    // so, or else unpacked into `scratch`, valid until its next use.
    QByteArrayView chunkBytes(qsizetype index, QByteArray &scratch, bool keep) const;
    // Unpacks a chunk into `into`, which holds its length.
    static void unpackInto(const Chunk &chunk, char *into);

    std::vector<Chunk> m_chunks;
    // Where each chunk starts in the bytes, ascending.
    std::vector<qsizetype> m_starts;
    qsizetype m_size = 0;

    // The chunk last edited, kept as it is, or -1: keys typed in one place
    // repack nothing, and the chunk is packed once an edit goes elsewhere.
    qsizetype m_hotIndex = -1;
    // The chunk last unpacked, with its index.
    mutable QByteArray m_unpacked;
    mutable qsizetype m_unpackedIndex = -1;
};

template<typename Visit>
void PackedBytes::visit(qsizetype from, qsizetype to, Visit &&visit) const
{
    from = qMax<qsizetype>(from, 0);
    to = qMin(to, m_size);
    if (from >= to)
        return;
    QByteArray scratch;
    for (qsizetype index = chunkAt(from); index < chunkCount() && m_starts[index] < to; ++index) {
        const qsizetype start = m_starts[index];
        // A read within one chunk, as around the caret, keeps it unpacked
        // for the next.
        const QByteArrayView bytes = chunkBytes(index, scratch, from >= start && to <= chunkEnd(index));
        const qsizetype runFrom = qMax(from, start);
        const qsizetype runTo = qMin(to, start + bytes.size());
        if (!visit(runFrom, bytes.sliced(runFrom - start, runTo - runFrom)))
            return;
    }
}
