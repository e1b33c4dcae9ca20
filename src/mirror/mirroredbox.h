#pragma once

#include "mirror/boxdiff.h"
#include "mirror/bytemirror.h"
#include "mirror/largefile/loadcontrol.h"
#include "mirror/merge.h"
#include "mirror/preparedtext.h"
#include "mirror/quietchange.h"
#include "mirror/shownfile.h"
#include "mirror/unwrittenedits.h"
#include "platform/box/boxtext.h"
#include "platform/codepage/codepage.h"
#include "platform/system/fileslot.h"
#include "platform/system/freedmemoryreturn.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

struct NewEndCut;
class QPlainTextEdit;

// The text box's content as the file sees it: the box's text, mapped out of
// box form and encoded in the code page, and the user's edits the file does
// not hold yet. What the reload, the save and the window ask of the box.
//
// It owns the units that do the work: the byte mirror kept in step with the
// box's change notices (bytemirror.h), the unwritten edits against the base
// (unwrittenedits.h), the diff that shows a file's text by changing only
// what differs (boxdiff.h), the new-end path that decodes only an appended
// tail (newend.h), and the control of a large text's load (loadcontrol.h).
class MirroredBox : public QObject
{
    Q_OBJECT

public:
    MirroredBox(QPlainTextEdit *box, const CodePage &codePage, QObject *parent = nullptr);

    // The bytes a save writes, packed.
    const PackedBytes &bytes() const { return m_mirror.bytes(); }

    // Whether the box already shows what these bytes decode to, so that a
    // reload has nothing to do.
    bool shows(const QByteArray &fileBytes) const { return bytes() == fileBytes && showsItsBytes(); }
    // The same for the file open in the slot, `length` bytes long: read
    // through to the first difference, without taking a copy of it.
    // A file the program wrote the box's bytes to, unchanged since, is
    // not read at all.
    bool shows(const FileSlot &file, qint64 length) const
    {
        if (bytes().size() != length || !showsItsBytes())
            return false;
        if (!hasUnwrittenEdit() && file.openedWith(m_unwritten.writtenState()))
            return true;
        return file.commonPrefix(bytes()) == length;
    }

    // Whether the box's text is exactly what bytes() decode to.
    bool showsItsBytes() const { return m_mirror.showsItsBytes(); }

    // What to change in the box so that it shows the text of fileBytes:
    // only the part that differs from what it holds.
    using Edit = BoxEdit;
    // Empty when the box shows that text already.
    std::optional<Edit> editToShow(const QByteArray &fileBytes);
    std::optional<Edit> editToShow(const PreparedText &text);
    // With keepUndo false the box's undo history is cleared, and the edit
    // is not recorded in it. A long new text goes in over several passes of
    // the event loop: see isLoading().
    void apply(const Edit &edit, bool keepUndo);

    // Whether a text is still being read or going into the box. The box
    // holds the user's input until it is all there. What this object tells (bytes(),
    // shows()) is the new text's once it starts going in, the old one's
    // while the file is still being read.
    bool isLoading() const { return m_loads.state() != LoadControl::State::Idle; }
    // Whether the program itself is putting text into the box, a file's or
    // a merge's: the box's change notices meanwhile tell no edit of the
    // user's, and the user cannot type.
    bool isShowingText() const
    {
        return m_showing || m_loads.isPutting() || (isLoading() && !takesKeysWhileLoading());
    }
    // Whether the box shows a large text's end while the text before it
    // still goes in, and takes the user's keys there, each written at once
    // as any other edit; keys before the end wait for the load's end.
    bool takesKeysWhileLoading() const { return m_loads.takesKeysAtEnd() && m_mirror.hasGap() && !m_gapLost; }
    // Whether byteOffset() can tell where box position `position` falls:
    // anywhere once the text is in, only in the end while it is not.
    bool mapsPosition(qsizetype position) const
    {
        return !isLoading() || (takesKeysWhileLoading() && position >= m_loads.endAt());
    }
    // Where in the bytes the end the box shows meanwhile starts: a save may
    // show another program's change from there on only (0 otherwise).
    qsizetype shownFromWhileLoading() const { return takesKeysWhileLoading() ? m_mirror.gapOffset() : 0; }
    // Which load is under way.
    const LoadControl &loads() const { return m_loads; }

    // Shows the text of the file open in the slot, `length` bytes long,
    // whose first `keptBytes` are the box's, when it differs from the box's
    // bytes only from the start of the last line on, as after another
    // program's append: only that line and what follows it are read and
    // decoded, and the change is one step the user can undo. A log of a hundred megabytes that grows by a
    // line costs a line. False, with nothing done, when the file differs earlier or its text cannot be cut
    // there.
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
    // holds input from now until the text is all there. Then the path is the
    // document's. Edits the box holds that its file lacks are merged with
    // the file's text on the reading thread, and the box shows the merge,
    // with the file's bytes as their base.
    void showInBackground(std::unique_ptr<FileSlot> file, qint32 length, bool keepUndo, const QString &path);

    // The user's edits that a load joins with its file's text, from its
    // start until all of the join is in the box: the file they are for,
    // which lacks them, and the edits against their base, the box's own
    // once the join is known. No save takes them meanwhile, and their text
    // may be only partly in the box. Empty while no such load is under way.
    struct HeldEdit
    {
        QString path;
        UnwrittenEdits::BaseView edits;
    };
    std::optional<HeldEdit> editHeldByLoad() const;

signals:
    // How far a load has come: (0, total) when it starts, then characters
    // of a text going into the box in slices, to (total, total) once it is
    // all there; (0, 0) for a load that ends without slices.
    void loadProgress(qint64 done, qint64 total);

public:
    // The path, as typed, of the file whose text the box last took or
    // wrote: another program's change to the file there is merged with the
    // user's edits, whatever inode it now has, once the box shows it.
    const QString &documentPath() const { return m_shown.path(); }
    // That file, and its state when the program last read or wrote it.
    const ShownFile &shownFile() const { return m_shown; }
    ShownFile &shownFile() { return m_shown; }
    void setDocument(const QString &path, const std::optional<FileState> &fileState)
    {
        m_shown.set(path, fileState);
    }

    // The user's edits that the file does not hold yet, the box's against
    // its base and those pending for files the box no longer shows.
    bool hasUnwrittenEdit() const { return m_unwritten.boxDiffers(); }
    qsizetype baseSize() const { return m_unwritten.baseSize(bytes()); }
    QByteArray base() const { return m_unwritten.base(bytes()); }
    ByteChange unwrittenChange() const { return m_unwritten.boxChange(bytes()); }
    // The file now holds bytes(), or `fileBytes`. `fileState` is the
    // file's state once the program wrote bytes() there.
    void setWritten(std::optional<FileState> fileState = std::nullopt);
    void setBase(QByteArrayView fileBytes) { m_unwritten.setBase(fileBytes, bytes()); }
    UnwrittenEdits &unwritten() { return m_unwritten; }
    const UnwrittenEdits &unwritten() const { return m_unwritten; }

    // How many bytes near the end of bytes() are a last line the user is
    // typing: what the user typed after the file's last line end, or after
    // the text another program left on it, with the line ends typed since
    // until the file holds them. Nothing once the file holds the line's
    // end, or the program shows other text in the box; a merge that keeps
    // the line at the end keeps it.
    qsizetype ownLastLine() const { return m_ownLastLine; }
    // How many bytes another program appended after that line without a
    // line end, which the box shows after it: the line ends this many
    // bytes before the end of bytes(). A key after them starts a new line
    // of the user's.
    qsizetype othersAfterOwnLine() const { return m_othersAfterOwnLine; }
    // The bytes of that line.
    QByteArray ownLastLineBytes() const;
    void keepOwnLastLine(qsizetype bytes, qsizetype othersAfter = 0)
    {
        m_ownLastLine = bytes;
        m_othersAfterOwnLine = bytes > 0 ? othersAfter : 0;
    }

    // Where box position `position` of the text falls in bytes(), and the
    // box position of the character that starts at byte `offset`.
    qsizetype byteOffset(qsizetype position) const { return m_mirror.byteOffset(position); }
    qsizetype positionAt(qsizetype offset) const { return m_mirror.positionAt(offset); }

    LineEnd lineEnd() const { return m_mirror.lineEnd(); }
    const CodePage &codePage() const { return m_mirror.codePage(); }

private:
    void contentsChange(int position, int removed, int added);
    void takeWholeText();
    bool showFrom(const NewEndCut &cut, QByteArrayView tailBytes, ShownBy shownBy);
    void showRead(const PreparedText &text, bool overParts, bool keepUndo, const QString &path);
    void startParts(LineEnd lineEnd, const QString &path);
    void slicesEnded(qsizetype length);
    void takeShownText(const PreparedText &text);
    void takeFileState(const std::optional<FileState> &fileState);
    void takeMergedBase(const PackedBytes &mergedBytes);
    void prepareForKey();
    void showEndFirst(const BackgroundRead::Tail &end, qsizetype at);

    QPlainTextEdit *m_box;
    // The box's text, as it was before the change being told, and its
    // bytes.
    ByteMirror m_mirror;
    // True while the program itself sets the box's text from known bytes;
    // a sliced load's change notices are told by the load's state.
    bool m_showing = false;
    LoadControl m_loads;
    FreedMemoryReturn m_freedMemory;
    // Runs once the window is idle after the caret moved or a load ended:
    // a key at the caret then finds its bytes ready.
    QTimer m_readyForKey;
    ShownFile m_shown;
    // The state of the file a background read is showing, before the read.
    std::optional<FileState> m_loadState;
    // Whether that read merges the box's edits with the file's text, and,
    // once it has, their base against the merge's bytes.
    bool m_loadMerges = false;
    std::optional<UnwrittenEdits::Stretch> m_mergedBase;
    // The box's edits as that read started, until the box holds their
    // join.
    std::optional<HeldEdit> m_heldByLoad;
    // The line the user was still typing when a load that merges began.
    QByteArray m_ownLineOverLoad;

    // Whether the user edited the end the box shows ahead of the rest
    // before the rest was in. A change the box made before that end, which
    // the bytes cannot follow, leaves the load's keys unwritten until all
    // of the text is in, to be taken whole.
    bool m_editedEnd = false;
    bool m_gapLost = false;
    // What the read tells of the text before the end, kept until all of
    // it is in the box.
    struct GapFill
    {
        qsizetype byteEscapes;
        std::vector<ByteCheckpoint> checkpoints;
        std::optional<FileState> fileState;
    };
    std::optional<GapFill> m_gapFill;

    UnwrittenEdits m_unwritten;
    qsizetype m_ownLastLine = 0;
    qsizetype m_othersAfterOwnLine = 0;
};
