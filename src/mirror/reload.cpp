#include "mirror/reload.h"

#include "mirror/mirroredbox.h"
#include "mirror/changedtail.h"
#include "mirror/merge.h"
#include "mirror/showinbox.h"
#include "platform/system/filelookup.h"
#include "platform/system/fileslot.h"
#include "platform/system/journalrecovery.h"
#include "platform/system/memoryroom.h"

#include <QCoreApplication>
#include <QLocale>

#include <limits>
#include <memory>

namespace {

QString tooLarge(qint64 size, const char *limit, qint64 limitSize)
{
    const QLocale locale;
    return QCoreApplication::translate("Reload", limit)
            .arg(locale.formattedDataSize(size), locale.formattedDataSize(limitSize));
}

// Running out of memory halfway through would end the program, with
// whatever edits the user has: a text that cannot fit is not read.
std::optional<QString> beyondMemory(qint64 size)
{
    const qint64 free = memoryAvailable();
    if (memoryToShow(size) <= free)
        return std::nullopt;
    return tooLarge(
            size,
            QT_TRANSLATE_NOOP("Reload", "it holds %1, more than the memory Sablewick can have now (%2)"),
            free);
}

// Shows the merge of the user's unwritten edits with the file from the
// line where it first differs; the file still lacks them. False, with
// nothing done, when the file is no longer `length` bytes long. The tick
// does not call the reload while the box holds such edits (filemirror.cpp):
// the writer merges them.
bool mergeChangedTail(const FileSlot &slot, qint64 length, QPlainTextEdit &box, MirroredBox &content)
{
    UnwrittenEdits &unwritten = content.unwritten();
    const PackedBytes &ours = content.bytes();
    const std::optional<ChangedTail> tail =
            ChangedTail::read(slot, ours, unwritten.sameFromStart(ours), length);
    if (!tail || tail->end() != length)
        return false;
    const qsizetype oursTail = ours.size() - tail->start;
    const OwnLineInTail line = ownLineInTail(content.ownLastLine(), content.othersAfterOwnLine(), oursTail);
    const Merge merge = mergeThreeWay(unwritten.baseFrom(ours, tail->start), tail->fileBytes,
                                      ours.mid(tail->start, oursTail), defaultDiffWork, line.ownLastLine, -1,
                                      line.othersAfter);
    showMergedTail(box, content, tail->start, merge, ShownBy::Reload);
    unwritten.setBaseFrom(tail->start, tail->fileBytes, content.bytes());
    return true;
}

// A line the user was still typing at the end of the file the box showed
// goes on in the file when it no longer starts with the text before the
// line: emptied (`truncate`, a rotation's copy and truncate) or replaced,
// in place or by another file put at the path. To that text it is the
// user's edit, merged with it at this tick and written once it is shown.
// A file that still starts with that text had the line removed or changed
// on purpose (an editor's save, `sed -i`), and is shown as it is.
// `kept` is how much of the file's start is still the box's. True when
// the line is carried.
bool carryOwnLastLine(qint64 kept, MirroredBox &content)
{
    // Another program's unended text after the line stays the file's: it
    // is no part of the user's edit.
    const qsizetype own = content.ownLastLine();
    const qsizetype after = content.othersAfterOwnLine();
    const qsizetype before = content.bytes().size() - after - own;
    if (own <= 0 || kept >= before)
        return false;
    content.unwritten().setBaseFrom(before, content.bytes().mid(before + own, after), content.bytes());
    return true;
}

} // namespace

std::optional<QString> reloadOnChange(const QString &path, const FileLookup &found, QPlainTextEdit &box,
                                      MirroredBox &content, qint32 &loadedLength)
{
    // A long text still going into the box holds it until it is all there.
    // Any change to the file meanwhile is found by the first tick after,
    // as loadedLength holds the length that the load read.
    if (content.isLoading())
        return std::nullopt;

    // One stat answers whether there is a file, which one and how long it
    // is, so an idle tick costs a single call.
    // A device or a FIFO is said at once: its bytes never end, or never
    // stay. A folder is what a path passes through while it is typed.
    if (found.special)
        return QCoreApplication::translate("Reload",
                                           "it is not a regular file but a device, a FIFO or a socket");
    if (!found.ordinary)
        return std::nullopt;
    if (!found.length) {
        return tooLarge(found.fullLength,
                        QT_TRANSLATE_NOOP("Reload", "it holds %1, more than Sablewick can show (%2)"),
                        std::numeric_limits<qint32>::max());
    }
    // The length alone tells whether the file the box shows has changed.
    // Another file is shown at once, whatever its length, also one moved or
    // linked to the same path: otherwise the box would show one file under
    // another's path, and the next key would write it there.
    const bool sameDocument = path == content.documentPath();
    if (sameDocument && content.shownFile().isAt(found) && *found.length == loadedLength)
        return std::nullopt;

    // Taken up at this length whether or not what follows can show it.
    const std::optional<qint32> length = fileLength(path);
    if (length)
        loadedLength = *length;

    auto slot = std::make_unique<FileSlot>();
    // Without a fresh length there is nothing sound to read: loadedLength
    // may belong to another file or an older length.
    if (!length)
        return std::nullopt;
    // Said at once: otherwise only a key would find out, after the user
    // has typed it. A file that went in the meantime is only missing.
    if (!slot->openForBytes(path))
        return lookupFile(path).exists ? std::optional(slot->errorString()) : std::nullopt;
    if (*length == 0 && slot->readsPast(0))
        return QCoreApplication::translate("Reload",
                                           "the system makes its text as it is read, and gives it no size");
    // A write this program left unfinished when it died, shown as it is,
    // would show a torn text: its journal makes the file whole first. A
    // file still as this run's last write left it is whole, and is the
    // reload of nearly every key.
    const bool asWritten = sameDocument && slot->openedWith(content.unwritten().writtenState());
    bool rolledBack = false;
    if (!asWritten && recoverFile(*slot).outcome == RecoveryResult::Outcome::RolledBack) {
        const std::optional<qint32> whole = fileLength(path);
        if (!whole)
            return std::nullopt;
        loadedLength = *whole;
        rolledBack = true;
    }
    // Taken before anything is read: a write by another program after it
    // gives the file another state, and the next save merges with it. The
    // open took it a moment ago, unless a recovery has written the file
    // since.
    const std::optional<FileState> readState = rolledBack ? slot->state() : slot->openedState();

    // Another file is read whole: whether it fits is known before anything
    // of the box's changes.
    if (!sameDocument) {
        if (std::optional<QString> refused = beyondMemory(loadedLength))
            return refused;
    }

    // Text typed before any file was shown belongs to the first one shown,
    // and joins its text as a merge places it.
    const bool joinsTheBox = content.documentPath().isEmpty() && content.hasUnwrittenEdit();
    if (!sameDocument && !joinsTheBox) {
        // Edits the old file lacks stay its own, tried again every tick.
        content.unwritten().keepPendingFor(content.documentPath(), content.shownFile().state(),
                                           content.bytes());
    }
    // After the program's own save the file holds what the box shows.
    if (content.shows(*slot, loadedLength)) {
        content.setDocument(path, readState);
        return std::nullopt;
    }
    // How much of the file's start is still the box's, read once for the
    // user's line and for both ways below of reading less than the whole
    // file at this tick.
    std::optional<qint64> kept;
    qint64 keptBytes = 0;
    bool carried = false;
    if (!content.hasUnwrittenEdit()) {
        kept = slot->commonPrefix(content.bytes());
        keptBytes = kept.value_or(0);
        carried = sameDocument && kept && carryOwnLastLine(*kept, content);
    }
    // The user's unwritten edits meet another program's change to the same
    // document where the file first differs, as in a save: a log that
    // grows while a key waits for its file costs its new lines. A line
    // carried into a new text goes with it through the whole read below,
    // which puts a long text into the box by slices.
    if (sameDocument && content.hasUnwrittenEdit() && !carried
        && mergeChangedTail(*slot, loadedLength, box, content)) {
        content.setDocument(path, readState);
        return std::nullopt;
    }
    // The user's unwritten edits that get here (text typed before any file
    // was shown, a file whose length changed again, a line carried) are
    // merged with the whole file instead.
    const bool merges = content.hasUnwrittenEdit();
    if (merges)
        kept.reset();
    // Another program's lines added to the same document: only they and
    // the last line are read.
    if (kept && sameDocument && content.showNewEnd(*slot, loadedLength, *kept)) {
        content.setDocument(path, readState);
        return std::nullopt;
    }
    if (std::optional<QString> refused = beyondMemory(loadedLength))
        return refused;
    // A large new text is read, decoded and put into the box while the
    // window goes on answering; the box takes input again once it is all
    // there. So is a large file the user's edits join: the merge is a pass
    // over all of it, which the reading thread makes too. Text typed into
    // the empty box just before a large file was named would otherwise cost
    // the window seconds. A line carried into a new text is kept whole at
    // its end by that merge too, and the writer writes it once the text is
    // in; one the user is still typing in the file shown, or one before
    // another program's unended text, is kept whole by the merge below.
    const bool mergesAway = merges
            && ((carried && content.othersAfterOwnLine() == 0) || content.ownLastLine() == 0
                || content.documentPath().isEmpty());
    if ((kept || mergesAway) && content.wantsBackgroundRead(loadedLength, merges ? 0 : keptBytes)) {
        content.showInBackground(std::move(slot), loadedLength, sameDocument, path);
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = slot->readBytes(loadedLength);
    slot->closeAll();
    // A file that shrank meanwhile is read again at its new length.
    if (!bytes)
        return fileLength(path) == loadedLength ? std::optional(slot->errorString()) : std::nullopt;

    if (merges) {
        // Another program's change joins the user's edits instead of
        // replacing them; the file still lacks those edits. Text typed
        // before the file was shown cannot be undone apart from its text.
        showMergedWithBox(box, content, *bytes, sameDocument);
        content.setBase(*bytes);
        content.setDocument(path, readState);
        return std::nullopt;
    }
    // Another program's change to the same document is one step the user
    // can undo. Another document's text is not: undoing it would write the
    // old file's text over the new one.
    showInBox(box, content, *bytes, sameDocument);
    content.setDocument(path, readState);
    return std::nullopt;
}

void takeUpLength(const FileLookup &found, qint32 &loadedLength)
{
    if (found.length)
        loadedLength = *found.length;
}
