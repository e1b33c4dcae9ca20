#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

class FileSlot;
struct FileIdentity;

struct RecoveryResult
{
    enum class Outcome {
        // No journal for the file.
        NoJournal,
        // The journal proved the file whole, as a write or the start of its
        // period left it, and is gone.
        Whole,
        // The file holds its bytes from the period's start again, followed by
        // whatever others appended, and the journal is gone.
        RolledBack,
        // The journal could not prove the file's bytes are this program's
        // unfinished write: the file is left alone and the journal kept
        // aside, never applied.
        SetAside,
        // A live writer holds the journal.
        Busy,
        // The journal stays, for the next try.
        Failed,
    };
    Outcome outcome = Outcome::NoJournal;
    int error = 0;
};

// Makes a file whole again after this program died, or the power failed,
// in the middle of a write: given the file just opened, by the reload
// before it shows it or by the writer before it writes, finds the journal
// of its identity and gives the file back its old bytes, or keeps the new
// ones when the journal proves the write ended, before anything reads it.
// A file opened for reading only is opened again by its path for the
// restore, and only if the path still names it.
//
// It restores only what the journal proves was this program's write: the
// same file (device, inode and birth time), at least as long as the write
// left it, and, while the system has not restarted since, a region whose
// parts each hold what the write had them hold before or after. Others'
// appends since stay, after the restored bytes. A recovery that dies is
// taken up by the next one, which goes on from the journal.
RecoveryResult recoverFile(const FileSlot &opened);
// The same for a file whose identity the caller has just taken.
RecoveryResult recoverFile(const FileSlot &opened, const FileIdentity &identity);

// Recovers every journal in the folder whose file its path still names,
// and returns the paths of those it rolled back. The program itself
// recovers a file when it next opens it, as above.
std::vector<QByteArray> recoverAllJournals();
