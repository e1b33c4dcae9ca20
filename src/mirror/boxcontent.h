#pragma once

#include "mirror/merge.h"
#include "mirror/preparedtext.h"
#include "mirror/quietchange.h"
#include "mirror/unwrittenedits.h"
#include "platform/box/slicedload.h"
#include "platform/box/boxtext.h"
#include "platform/box/inputpause.h"
#include "platform/codepage/codepage.h"
#include "platform/system/fileslot.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class BackgroundRead;
class QPlainTextEdit;

// The text box's content as the file sees it: the box's text, mapped out of
// box form and encoded in the code page.
//
// The bytes are kept up to date from the document's own change notices, so
// that an edit costs in proportion to its size, not to the size of the file:
// a keystroke in a 10 MB file re-encodes a character, not the file.
class BoxContent : public QObject
{
    Q_OBJECT

public:
    BoxContent(QPlainTextEdit *box, const CodePage &codePage, QObject *parent = nullptr);

    // The bytes a save writes.
    const QByteArray &bytes() const { return m_bytes; }

    // Whether the box already shows what these bytes decode to, so that a
    // reload has nothing to do.
    bool shows(const QByteArray &fileBytes) const { return fileBytes == m_bytes && showsItsBytes(); }
    // The same for the file open in the slot, `length` bytes long: read
    // through to the first difference, without taking a copy of it.
    bool shows(const FileSlot &file, qint64 length) const
    {
        return m_bytes.size() == length && showsItsBytes() && file.commonPrefix(m_bytes) == length;
    }

    // Whether the box's text is exactly what bytes() decode to.
    bool showsItsBytes() const { return m_matchesShown || m_inexact == 0; }

    // What to change in the box so that it shows the text of fileBytes:
    // only the part that differs from what it holds.
    // Box form [from, to) of the box becomes the new text's box form from
    // `from` for `replacementLength` units.
    struct Edit
    {
        int from = 0;
        int to = 0;
        qsizetype replacementLength = 0;
        PreparedText text;
    };
    // Empty when the box shows that text already.
    std::optional<Edit> editToShow(const QByteArray &fileBytes);
    std::optional<Edit> editToShow(PreparedText text);
    // With keepUndo false the box's undo history is cleared, and the edit
    // is not recorded in it. A long new text goes in over several passes of
    // the event loop: see isLoading().
    void apply(const Edit &edit, bool keepUndo);

    // Whether a text is still being read or going into the box. The box is
    // disabled until it is all there. What this object tells (bytes(),
    // shows()) is the new text's once it starts going in, the old one's
    // while the file is still being read.
    bool isLoading() const { return m_load != nullptr || m_read != nullptr; }

    // Shows the text of the file open in the slot, `length` bytes long,
    // whose first `keptBytes` are the box's, when it differs from the box's
    // bytes only from the start of the last line on, as after another program's append: only that line and what
    // follows it are read and decoded, and the change is one step the user
    // can undo. A log of a hundred megabytes that grows by a line costs a
    // line. False, with nothing done, when the file differs earlier or its
    // text cannot be cut there.
    bool showNewEnd(const FileSlot &file, qint64 length, qint64 keptBytes);
    // The same for bytes at hand, such as a save's merge of the user's
    // edits with another program's append.
    bool showNewEnd(const QByteArray &fileBytes, ShownBy shownBy);

    // Shows bytes()'s first `start` bytes, at a line's start, followed by
    // `tailBytes`: only the tail is decoded, as for a save's merge of what
    // another program and the user changed after that point. False, with
    // nothing done, when the text cannot be cut there.
    bool showTail(qsizetype start, QByteArrayView tailBytes, ShownBy shownBy);

    // Whether a file `length` bytes long, whose first `keptBytes` are the
    // box's, is better read away from the window: a large text that shares
    // little with what the box shows.
    bool wantsBackgroundRead(qint64 length, qint64 keptBytes) const;
    // Reads the file and shows its text in the box as a load does: the box
    // disabled from now until the text is all there. Then the path is the
    // document's.
    void showInBackground(std::unique_ptr<FileSlot> file, qint32 length, bool keepUndo,
                          const QString &path);

signals:
    // How far a load has come: (0, total) when it starts, then characters
    // of a text going into the box in slices, to (total, total) once it is
    // all there; (0, 0) for a load that ends without slices.
    void loadProgress(qint64 done, qint64 total);

public:
    // The path, as typed, of the file whose text the box last took or
    // wrote: another program's change to the file there is merged with the
    // user's edits, whatever inode it now has.
    const QString &documentPath() const { return m_documentPath; }
    void setDocumentPath(const QString &path) { m_documentPath = path; }

    // The user's edits that the file does not hold yet, the box's against
    // its base and those pending for files the box no longer shows.
    bool hasUnwrittenEdit() const { return m_unwritten.boxDiffers(); }
    qsizetype baseSize() const { return m_unwritten.baseSize(m_bytes); }
    QByteArray base() const { return m_unwritten.base(m_bytes); }
    ByteChange unwrittenChange() const { return m_unwritten.boxChange(m_bytes); }
    // The file now holds bytes(), or `fileBytes`.
    void setWritten() { m_unwritten.setWritten(); }
    void setBase(QByteArrayView fileBytes) { m_unwritten.setBase(fileBytes, m_bytes); }
    UnwrittenEdits &unwritten() { return m_unwritten; }
    const UnwrittenEdits &unwritten() const { return m_unwritten; }

    // Where box position `position` of the text falls in bytes(), and the
    // box position of the character that starts at byte `offset`.
    qsizetype byteOffset(qsizetype position);
    qsizetype positionAt(qsizetype offset);

    LineEnd lineEnd() const { return m_lineEnd; }
    const CodePage &codePage() const { return m_codePage; }

private:
    struct Checkpoint
    {
        qsizetype position; // in box form
        qsizetype offset;   // in bytes
    };

    void contentsChange(int position, int removed, int added);
    void takeWholeText();
    // Where the box's text may be cut to take a file's new end: the start
    // of the last line, or of its last piece.
    struct Cut
    {
        qsizetype position;
        qsizetype offset;
        bool insideLine;
        // How many of the box's bytes the file must keep.
        qsizetype keptBytes(qsizetype boxBytes) const { return insideLine ? boxBytes : offset; }
    };
    std::optional<Cut> cutForNewEnd();
    bool showFrom(const Cut &cut, QByteArrayView tailBytes, ShownBy shownBy);
    // positionAt() for an offset in one of the last few lines.
    std::optional<qsizetype> positionNearEnd(qsizetype offset) const;
    void startLoad(const Edit &edit);
    void loadFinished();
    void showPrepared(const PreparedText &text, bool keepUndo);
    void startParts(const QByteArray &bytes, LineEnd lineEnd, SlicedLoad::Growing text);
    void backgroundReadEnded();
    void takeShownText(const PreparedText &text);
    QByteArray encodeBoxForm(QStringView box, qsizetype *inexact) const;
    qsizetype encodedLength(qsizetype from, qsizetype to) const;
    // The first remembered offset, at or after `from`, past the position.
    std::vector<Checkpoint>::iterator firstCheckpointAfter(std::vector<Checkpoint>::iterator from,
                                                           qsizetype position);

    QPlainTextEdit *m_box;
    CodePage m_codePage;
    LineEnd m_lineEnd = LineEnd::Lf;

    // The box's text in box form, as it was before the change being told.
    QString m_text;
    QByteArray m_bytes;
    // Characters of m_text that would not come back as themselves from a
    // decode of m_bytes.
    qsizetype m_inexact = 0;
    // True while the box holds exactly the text of the bytes last shown.
    bool m_matchesShown = true;
    // True while the program itself sets the box's text from known bytes.
    bool m_showing = false;
    SlicedLoad *m_load = nullptr;
    BackgroundRead *m_read = nullptr;
    std::optional<InputPause> m_readPause;
    QString m_documentPath;

    UnwrittenEdits m_unwritten;

    // Known byte offsets of positions in m_text, sorted, the first at 0, so
    // that finding where an edit falls in the bytes encodes a short stretch.
    // The end of m_text, at the end of m_bytes, is known without one.
    std::vector<Checkpoint> m_checkpoints;
};
