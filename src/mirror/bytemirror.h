#pragma once

#include "platform/box/boxtext.h"
#include "platform/codepage/codepage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct PreparedText;
class QPlainTextEdit;
class QTextDocument;

// The box's text in box form beside the bytes it encodes to in the code
// page, kept in step with the box's change notices, so that an edit costs
// in proportion to its size, not to the size of the file: a keystroke in a
// 10 MB file re-encodes a character, not the file.
//
// It also tells where a box position falls in the bytes and back, from
// byte offsets it remembers as it goes.
class ByteMirror
{
public:
    explicit ByteMirror(const CodePage &codePage) : m_codePage(codePage) { }

    const QString &text() const { return m_text; }
    const QByteArray &bytes() const { return m_bytes; }
    LineEnd lineEnd() const { return m_lineEnd; }
    const CodePage &codePage() const { return m_codePage; }

    // Whether text() is exactly what bytes() decode to.
    bool showsItsBytes() const { return m_matchesShown || m_inexact == 0; }

    // Where box position `position` falls in bytes(), and the box position
    // of the character that starts at byte `offset`.
    qsizetype byteOffset(qsizetype position);
    qsizetype positionAt(qsizetype offset);

    // The box now shows `text`. The byte offsets remembered before box
    // position `sameBefore`, which the text shares with the old one, stay.
    void takeShown(const PreparedText &text, qsizetype sameBefore = 0);
    // The box shows `boxText`, the text of bytes() that went in by parts.
    void takeBoxForm(const QString &boxText) { m_text = boxText; }
    void setByteEscapes(qsizetype count) { m_inexact = count; }
    // Takes the document's text afresh, encoding all of it.
    void takeWholeText(const QPlainTextEdit &box);

    // What a change the document tells of does to the bytes: box form
    // [from, oldEnd) became `inserted`, and bytes [start, start +
    // removedBytes) become `insertedBytes`.
    struct Change
    {
        qsizetype from = 0;
        qsizetype oldEnd = 0;
        QString inserted;
        qsizetype start = 0;
        qsizetype removedBytes = 0;
        QByteArray insertedBytes;
        qsizetype inexactShift = 0;
    };
    // Empty when the notice cannot be placed in the text kept: the whole
    // text is to be taken again then.
    std::optional<Change> changeFor(const QTextDocument &document, int position, int removed);
    void apply(const Change &change);

    // Box form [start, end) becomes `replacement`, and the bytes from
    // `offset` on become `tailBytes`: the decoded text of those bytes,
    // exact, takes the place of what the text held from there.
    void replaceEnd(qsizetype offset, QByteArrayView tailBytes, qsizetype start, qsizetype end,
                    const QString &replacement);

    // Whether the text is whole: the document holds as many units.
    bool sameLengthAs(const QTextDocument &document) const;

private:
    struct Checkpoint
    {
        qsizetype position; // in box form
        qsizetype offset; // in bytes
    };

    QByteArray encodeBoxForm(QStringView box, qsizetype *inexact) const;
    qsizetype encodedLength(qsizetype from, qsizetype to) const;
    // positionAt() for an offset in one of the last few lines.
    std::optional<qsizetype> positionNearEnd(qsizetype offset) const;
    // The first remembered offset, at or after `from`, past the position.
    std::vector<Checkpoint>::iterator firstCheckpointAfter(std::vector<Checkpoint>::iterator from,
                                                           qsizetype position);

    CodePage m_codePage;
    LineEnd m_lineEnd = LineEnd::Lf;
    QString m_text;
    QByteArray m_bytes;
    // Characters of m_text that would not come back as themselves from a
    // decode of m_bytes.
    qsizetype m_inexact = 0;
    // True while the box holds exactly the text of the bytes last shown.
    bool m_matchesShown = true;

    // Known byte offsets of positions in m_text, sorted, the first at 0, so
    // that finding where an edit falls in the bytes encodes a short stretch.
    // The end of m_text, at the end of m_bytes, is known without one.
    std::vector<Checkpoint> m_checkpoints{{0, 0}};
};
