#include "mirror/recordededits.h"

#include "mirror/merge.h"
#include "platform/system/journalfolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// How much of the text around an edit its record keeps, at most on each
// side: a line before and after it, enough to find its place again.
constexpr qsizetype contextLimit = 4096;

QByteArray absoluteNative(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

// The last lines of `before`, from the start of the one before the last.
QByteArray lastLines(const QByteArray &before)
{
    qsizetype start = before.lastIndexOf('\n', before.size() - 2);
    if (start >= 0)
        start = before.lastIndexOf('\n', start - 1);
    return before.sliced(start + 1);
}

// The first lines of `after`, to the end of the one after the first.
QByteArray firstLines(const QByteArray &after)
{
    qsizetype end = after.indexOf('\n');
    if (end >= 0)
        end = after.indexOf('\n', end + 1);
    return end < 0 ? after : after.first(end + 1);
}

EditRecord recordAround(const QString &path, qint64 baseSize, const QByteArray &before,
                        const QByteArray &middle, const QByteArray &after, qint64 from,
                        QByteArray replacement)
{
    EditRecord record;
    record.path = absoluteNative(path);
    record.baseSize = baseSize;
    const QByteArray head = lastLines(before);
    record.contextFrom = from - head.size();
    record.context = head + middle + firstLines(after);
    record.from = from;
    record.to = from + middle.size();
    record.replacement = std::move(replacement);
    return record;
}

} // namespace

EditRecord RecordedEdits::boxRecord(const QString &path, const UnwrittenEdits &unwritten,
                                    const PackedBytes &boxBytes)
{
    return viewRecord(path, unwritten.view(boxBytes), unwritten.writtenState());
}

EditRecord RecordedEdits::viewRecord(const QString &path, const UnwrittenEdits::BaseView &edits,
                                     const std::optional<FileState> &baseState)
{
    const PackedBytes &boxBytes = edits.boxBytes;
    const ByteChange change = edits.change();
    const qsizetype afterAt = change.from + change.replacement.size();
    const qsizetype beforeFrom = std::max<qsizetype>(0, change.from - contextLimit);
    EditRecord record = recordAround(path, edits.size(), boxBytes.mid(beforeFrom, change.from - beforeFrom),
                                     edits.stretch ? edits.stretch->baseMiddle : QByteArray(),
                                     boxBytes.mid(afterAt, contextLimit), change.from, change.replacement);
    record.baseState = baseState;
    return record;
}

EditRecord RecordedEdits::pendingRecord(const UnwrittenEdits::Pending &edit)
{
    const ByteChange change = changeBetween(edit.base, edit.bytes);
    const qsizetype beforeFrom = std::max<qsizetype>(0, change.from - contextLimit);
    return recordAround(edit.path, edit.base.size(), edit.base.sliced(beforeFrom, change.from - beforeFrom),
                        edit.base.sliced(change.from, change.to - change.from),
                        edit.base.mid(change.to, contextLimit), change.from, change.replacement);
}

void RecordedEdits::keep(const std::vector<EditRecord> &records)
{
    // Once a tick: nothing to keep and nothing kept asks nothing of the disk.
    if (records.empty() && m_kept.empty())
        return;
    const std::optional<QByteArray> folder = journalFolder();
    if (!folder)
        return;
    std::map<QByteArray, EditRecord> kept;
    for (const EditRecord &record : records) {
        const auto was = m_kept.find(record.path);
        // Written again only when it changed: a failing edit is kept once a
        // tick at most, and a file of any size costs the lines around it.
        if ((was != m_kept.end() && was->second == record) || writeEditRecord(*folder, record))
            kept.emplace(record.path, record);
    }
    for (const auto &[path, record] : m_kept) {
        if (!kept.contains(path))
            removeEditRecord(*folder, path);
    }
    m_kept = std::move(kept);
}

std::optional<UnwrittenEdits::Pending> RecordedEdits::takeUp(const QString &path, const PackedBytes &packed)
{
    const std::optional<QByteArray> folder = journalFolder();
    // A record this run keeps is of an edit it holds already: one a load
    // holds for a file not shown yet, or one taken up before.
    if (!folder || m_kept.contains(absoluteNative(path)))
        return std::nullopt;
    const std::optional<EditRecord> record = readEditRecord(*folder, absoluteNative(path));
    if (!record)
        return std::nullopt;
    const QByteArray fileBytes = packed.toByteArray();
    // Where the lines around the edit stand in the file now: where they
    // stood, or else the one place that holds them.
    qsizetype at = -1;
    if (fileBytes.size() == record->baseSize
        && fileBytes.mid(record->contextFrom, record->context.size()) == record->context)
        at = record->contextFrom;
    else if (!record->context.isEmpty()) {
        const qsizetype found = fileBytes.indexOf(record->context);
        if (found >= 0 && fileBytes.indexOf(record->context, found + 1) < 0)
            at = found;
    }
    // Text typed before any file was shown has nothing around it: it joins
    // the file's text as it did when the program showed the file.
    const bool typedIntoEmptyBox = record->baseSize == 0;
    if (at < 0 && !typedIntoEmptyBox)
        return std::nullopt;
    UnwrittenEdits::Pending edit;
    edit.path = path;
    edit.base = fileBytes;
    if (at < 0) {
        edit.bytes = mergeThreeWay({}, fileBytes, record->replacement).bytes;
    } else {
        const qsizetype from = at + (record->from - record->contextFrom);
        const qsizetype to = at + (record->to - record->contextFrom);
        edit.bytes = fileBytes.first(from) + record->replacement + fileBytes.sliced(to);
    }
    edit.reason = QCoreApplication::translate("Save", "An edit Sablewick could not write before it ended");
    // From now on this run keeps the record, and removes it once the file
    // holds the edit.
    m_kept.emplace(record->path, *record);
    return edit;
}

void RecordedEdits::dropAll()
{
    keep({});
}
