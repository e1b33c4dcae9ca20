#pragma once

#include "mirror/bytecheckpoints.h"
#include "platform/box/boxtext.h"
#include "platform/bytes/packedbytes.h"
#include "platform/codepage/codepage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct PreparedText;
class QPlainTextEdit;
class QTextDocument;

// The bytes the box's text encodes to in the code page, kept in step with
// the box's change notices, so that an edit costs in proportion to its
// size, not to the size of the file: a keystroke in a 10 MB file re-encodes
// a character, not the file.
//
// The box's document is the only copy of the text: what the mirror needs
// of it, it reads there, in box form. The bytes are kept packed. It also
// tells where a box position falls in the bytes and back, from checkpoints
// a few thousand units apart.
class ByteMirror
{
public:
    ByteMirror(const QTextDocument &document, const CodePage &codePage)
        : m_document(&document), m_codePage(codePage)
    {
    }

    const PackedBytes &bytes() const { return m_bytes; }
    const QTextDocument &document() const { return *m_document; }
    // How many units of box form the text holds.
    qsizetype length() const { return m_length; }
    // Box form [from, to) of the text.
    QString boxForm(qsizetype from, qsizetype to) const;
    // The unit of box form at `position`.
    QChar unitAt(qsizetype position) const;
    LineEnd lineEnd() const { return m_lineEnd; }
    const CodePage &codePage() const { return m_codePage; }

    // Whether the box's text is exactly what bytes() decode to.
    bool showsItsBytes() const { return m_matchesShown || m_inexact == 0; }

    // Where box position `position` falls in bytes(), and the box position
    // of the character that starts at byte `offset`.
    qsizetype byteOffset(qsizetype position) const;
    qsizetype positionAt(qsizetype offset) const;

    // The box now shows `text`.
    void takeShown(const PreparedText &text);
    // A text starts going into the box in parts: the bytes, their
    // checkpoints and byte escapes are known once the last part is
    // decoded; then the box shows their text, `length` units of box form.
    void startParts(LineEnd lineEnd);
    void takeParts(const PackedBytes &bytes, qsizetype byteEscapes,
                   const std::vector<ByteCheckpoint> &checkpoints);
    void takeBoxForm(qsizetype length) { m_length = length; }

    // A text in parts whose end goes into the box early, for keys at the
    // end while the rest goes in before it. The box holds the text's first
    // `gapAt` units, then the end: box form of `endLength` units, whose
    // bytes start at `endOffset`, with `endEscapes` byte escapes and
    // checkpoints counted from its own start. `bytes` are all the text's.
    // Until the gap is filled, only positions in the end are ever mapped:
    // the box takes no edit before it.
    void startGap(const PackedBytes &bytes, qsizetype gapAt, qsizetype endOffset, qsizetype endLength,
                  qsizetype endEscapes, const std::vector<ByteCheckpoint> &endCheckpoints);
    // More of the text went in before the end, which now starts at `gapAt`.
    void gapNarrowed(qsizetype gapAt);
    // All of the text before the end is in: its byte escapes and its
    // checkpoints, counted from the text's start.
    void fillGap(qsizetype byteEscapes, const std::vector<ByteCheckpoint> &checkpoints);
    bool hasGap() const { return m_gapAt >= 0; }
    // Where the end starts in the bytes while there is a gap.
    qsizetype gapOffset() const { return m_gapOffset; }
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

    // Box form [start, end) becomes `replacement`, and the bytes from the
    // cut's offset on become `tailBytes`: the decoded text of those bytes,
    // from the cut's position, exact, takes the place of what the text held
    // from there.
    void replaceEnd(ByteCheckpoint cut, QByteArrayView tailBytes, qsizetype start, qsizetype end,
                    const QString &replacement);

    // Works out ahead of a key at box position `position` what it would
    // otherwise work out first: where the position falls in the bytes, and
    // the bytes there unpacked.
    void prepareEditAt(qsizetype position);

    // Whether the text is whole: the document holds as many units.
    bool sameLengthAs(const QTextDocument &document) const;

private:
    using Checkpoint = ByteCheckpoint;
    // Which known offset a look starts from: the nearer, or the one on the
    // side of the position that a change being told left as it was.
    enum class From { Nearer, Before, After };

    // A change the document has made and the mirror not yet: the text
    // before `from` is where it was, the text from `oldEnd` on has moved by
    // `shift`; positions are the text's before the change.
    struct OpenChange
    {
        qsizetype from;
        qsizetype oldEnd;
        qsizetype shift;
    };

    QByteArray encodeBoxForm(QStringView box, qsizetype *inexact) const;
    // The text's box form [from, to), as it was before an open change.
    QString textBetween(qsizetype from, qsizetype to) const;
    qsizetype encodedLength(qsizetype from, qsizetype to) const;
    bool splitsPair(qsizetype position) const;
    qsizetype byteOffset(qsizetype position, From from) const;
    // The first position in [low, high] whose offset, as `offsetOf` tells
    // it, reaches `offset`; past a surrogate pair it would split.
    template<typename OffsetOf>
    qsizetype firstReaching(qsizetype low, qsizetype high, qsizetype offset, OffsetOf &&offsetOf) const;
    // positionAt() for an offset in one of the few lines before a known
    // one, as the end or the last edit, or in the few after the last edit.
    std::optional<qsizetype> positionBefore(Checkpoint known, qsizetype offset) const;
    std::optional<qsizetype> positionAfterLastEdit(qsizetype offset) const;
    // positionAt() for an offset in the line from `lineStart` to `lineEnd`;
    // empty where the line is too long to search.
    std::optional<qsizetype> positionInLine(Checkpoint lineStart, qsizetype lineEnd, qsizetype offset) const;
    // The first remembered offset, at or after `from`, past the position.
    std::vector<Checkpoint>::iterator firstCheckpointAfter(std::vector<Checkpoint>::iterator from,
                                                           qsizetype position);
    // The checkpoints past the start of the text, which the mirror's own
    // start at 0 comes before.
    void takeCheckpoints(const std::vector<Checkpoint> &checkpoints);
    // Adds checkpoints between the one at `first` and the next, or the end,
    // when they lie further apart than the spacing.
    void fillCheckpointsAfter(std::vector<Checkpoint>::iterator first);

    const QTextDocument *m_document;
    CodePage m_codePage;
    LineEnd m_lineEnd = LineEnd::Lf;
    qsizetype m_length = 0;
    PackedBytes m_bytes;
    std::optional<OpenChange> m_openChange;
    // At least as many characters of the text as would not come back as
    // themselves from a decode of m_bytes: what a change removes is no
    // longer there to count, so only a new take of the whole text lowers it.
    qsizetype m_inexact = 0;
    // True while the box holds exactly the text of the bytes last shown.
    bool m_matchesShown = true;

    // Known byte offsets of positions in the text, sorted, the first at 0,
    // one every checkpointSpacing units or so, so that finding where an
    // edit falls in the bytes encodes a short stretch; each edit keeps them
    // that close. The end of the text, at the end of m_bytes, is known
    // without one.
    std::vector<Checkpoint> m_checkpoints{{0, 0}};
    // Where the last edit ended, or where the caret waited for the next,
    // in the text and in its bytes: typing goes on from there.
    std::optional<Checkpoint> m_lastEdit;
    // Where the text's end starts in the box while the text before it is
    // still going in, -1 otherwise. A checkpoint there holds its offset;
    // none lies between the start and it.
    qsizetype m_gapAt = -1;
    qsizetype m_gapOffset = 0;
};
