#pragma once

#include "mirror/unwrittenedits.h"
#include "platform/system/editrecord.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The edits no file holds yet, kept in step with their records in the state
// folder (editrecord.h): a record is written when such an edit appears or
// changes, and removed once its file holds it or the user drops it. The next
// start of the program that shows the file takes the record up again as a
// pending edit, tried like any other.
class RecordedEdits
{
public:
    // The record of the box's edits against their base, or of a pending
    // edit's bytes against its own.
    static EditRecord boxRecord(const QString &path, const UnwrittenEdits &unwritten,
                                const PackedBytes &boxBytes);
    // The same for edits against their base as they stood, while the box
    // shows something else: `baseState` is the file's state when it held
    // the base, when known.
    static EditRecord viewRecord(const QString &path, const UnwrittenEdits::BaseView &edits,
                                 const std::optional<FileState> &baseState = std::nullopt);
    static EditRecord pendingRecord(const UnwrittenEdits::Pending &edit);

    // Writes the records that are new or changed, and removes those of this
    // run that are no longer among them. A record of an earlier run whose
    // file has not been shown yet stays.
    void keep(const std::vector<EditRecord> &records);

    // The edit recorded for the file at the path, fitted to the bytes it
    // holds now, as a pending edit: found where the file still holds the
    // lines around it, once. Text typed into an empty box, which has no
    // lines around it, joins the file's text as the merge joins them. Empty
    // when there is none, or none that fits; a record that does not fit is
    // left in the folder.
    std::optional<UnwrittenEdits::Pending> takeUp(const QString &path, const PackedBytes &fileBytes);

    // The user dropped every edit no file holds: their records go.
    void dropAll();

private:
    std::map<QByteArray, EditRecord> m_kept;
};
