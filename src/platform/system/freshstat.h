#pragma once

#include <QtGlobal>

#include <optional>
#include <sys/stat.h>

// A network file system's client (NFS, SMB, and FUSE, through which sshfs
// and the like mount another machine's folder) keeps a file's size and
// bytes, and answers from them while another machine's writes have made
// them stale: sshfs for twenty seconds by default. Whatever the program
// decides from a file's size (what another program appended, where the
// end is that an append lands at) is asked of the server there.

// Whether the open file lives on such a file system.
bool onNetworkFileSystem(int fd);
// The same for an open file on device `device`, which the program's looks
// at a file's state already know: its kind is asked only now and then.
bool onNetworkFileSystem(int fd, dev_t device);

// A descriptor of its own for the file that `fd` has open, with the open
// flags given (and never blocking); -1 with errno set on failure.
int reopenFile(int fd, int flags);

// fstat() of the open file; on a network file system (`network`) the state
// its server has now, and the client's cached bytes are dropped too. False
// with errno set on failure.
bool statNow(int fd, bool network, struct stat &st);

// fstat() of a file just opened, which also tells whether it is on a
// network file system; there, the state its server has now.
bool statOpenedNow(int fd, struct stat &st, bool &network);

// The same for what a path names, followed as stat() follows it.
bool statPathNow(const char *path, struct stat &st);

// The open file's size now, asked of the server on a network file system.
std::optional<qint64> sizeNow(int fd);
