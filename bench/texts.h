#pragma once

// The texts the benchmark measures with: lines of ordinary words, about one
// in eight Chinese, made the same on every machine from a seed.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace bench {

// Lines of words until the encoded text reaches the size.
QString ordinaryText(qint64 bytes, bool utf8, quint64 seed);

// The texts a run uses: the first is loaded, the others replace it.
quint64 textSeed(int which);

struct Encoded
{
    QString text;
    QByteArray bytes;
};

// A text of the size in the code page, checked to survive it.
Encoded encodedText(qint64 bytes, const QByteArray &codePage, quint64 seed);

} // namespace bench
