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

// How the same words are cut into lines: ordinary lines of 60 to 80
// characters, one line with no line end at all (a minified file), or lines
// of about 100 KB (a log of long records).
enum class LineShape { Ordinary, OneLine, Lines100K };

QString lineShapeLabel(LineShape shape);

// The ordinary text of the seed with its line ends moved to the shape: the
// same words and the same size, ending without a line end so that text
// appended to the file goes on its last line.
Encoded shapedText(qint64 bytes, const QByteArray &codePage, quint64 seed, LineShape shape);

} // namespace bench
