// The figures of the packed store of a file's bytes, each beside the same
// work on the bytes held plain: what packing saves, and what it costs to
// pack, to unpack, to edit and to compare with the file.

#include "bench.h"

#include "files.h"
#include "measure.h"

#include "platform/system/fileslot.h"

#include <cstring>

namespace bench {

namespace {

// A plain copy of the bytes, made where the compiler cannot skip it.
QByteArray plainCopy(const QByteArray &bytes)
{
    QByteArray copy(bytes.size(), Qt::Uninitialized);
    std::memcpy(copy.data(), bytes.constData(), size_t(bytes.size()));
    return copy;
}

} // namespace

void Bench::packBytes(const Scenario &sc)
{
    progress(QStringLiteral("packed bytes, %1, %2").arg(sizeLabel(sc.size), codePageLabel(sc)));
    m_packedRaw = text(sc.size, sc.codePage, 0).bytes;
    m_packed = PackedBytes(m_packedRaw);
}

Samples Bench::packedSize(const Scenario &)
{
    return {{double(m_packed->packedSize()) / KiB},
            {double(m_packedRaw.size()) / KiB},
            Unit::Memory,
            {},
            QStringLiteral("floor: the bytes unpacked; %1 chunks").arg(m_packed->chunkCount())};
}

Samples Bench::packTime(const Scenario &sc)
{
    Samples out;
    out.notes = QStringLiteral("floor: a plain copy of the bytes");
    for (int i = 0; i < sc.reps; ++i) {
        out.figure.push_back(timed([&] { m_packed = PackedBytes(m_packedRaw); }));
        out.floor.push_back(timed([&] {
            if (plainCopy(m_packedRaw).size() != m_packedRaw.size())
                fail(QStringLiteral("the copy lost bytes"));
        }));
    }
    if (!(*m_packed == QByteArrayView(m_packedRaw)))
        out.trouble << QStringLiteral("PACKED BYTES DIFFER");
    return out;
}

Samples Bench::unpackTime(const Scenario &sc)
{
    Samples out;
    out.notes = QStringLiteral("floor: a plain copy of the bytes");
    for (int i = 0; i < sc.reps; ++i) {
        QByteArray unpacked;
        out.figure.push_back(timed([&] { unpacked = m_packed->toByteArray(); }));
        if (unpacked != m_packedRaw)
            out.trouble << QStringLiteral("UNPACKED BYTES DIFFER");
        out.floor.push_back(timed([&] { unpacked = plainCopy(m_packedRaw); }));
    }
    return out;
}

Samples Bench::keyInPackedBytes(const Scenario &sc, bool atEnd)
{
    // A key typed at the same place again and again, as the user types:
    // the chunk it falls in stays unpacked between keys.
    PackedBytes packed = *m_packed;
    QByteArray plain = plainCopy(m_packedRaw);
    qsizetype at = atEnd ? plain.size() : plain.size() / 2;
    Samples out;
    for (int i = 0; i < 4 * sc.reps; ++i) {
        out.figure.push_back(timed([&] { packed.replace(at, 0, "x"); }));
        out.floor.push_back(timed([&] { plain.replace(at, 0, "x"); }));
        ++at;
    }
    out.notes = QStringLiteral("one byte inserted; floor: the same in the bytes held plain; first key %1")
                        .arg(duration(out.figure.front()));
    if (!(packed == QByteArrayView(plain)))
        out.trouble << QStringLiteral("PACKED BYTES DIFFER");
    return out;
}

Samples Bench::compareWithFile(const Scenario &sc)
{
    const QString filePath = path(sc, "packed");
    writeFile(filePath, m_packedRaw);
    FileSlot slot;
    if (!slot.openForBytes(filePath))
        fail(QStringLiteral("cannot open %1").arg(filePath));
    Samples out;
    out.notes = QStringLiteral("the whole file, the same bytes; floor: against the bytes held plain");
    for (int i = 0; i < sc.reps; ++i) {
        std::optional<qint64> common;
        out.figure.push_back(timed([&] { common = slot.commonPrefix(*m_packed); }));
        if (common != m_packedRaw.size())
            out.trouble << QStringLiteral("COMPARE STOPPED SHORT");
        out.floor.push_back(timed([&] { common = slot.commonPrefix(m_packedRaw); }));
    }
    return out;
}

} // namespace bench
