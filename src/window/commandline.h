#pragma once

#include <QByteArray>
#include <QString>

class CodePage;

// `sablewick [FILE]`: a file named on the command line (by a terminal, or by
// a file manager's "Open With") stands in the path box when the window
// opens, and the first tick loads it as if its path had been typed.

// Reads the command line. --help and --version are answered on stdout and
// end the program with status 0; an unknown option or a second FILE is
// answered on stderr and ends it with status 1, before any window opens.
// Returns the FILE as pathOfArgument() gives it, or an empty text.
QString fileFromCommandLine(int argc, char **argv);

// A FILE argument as the path box shows it: a relative one taken from the
// working directory, "." steps and doubled slashes left out, and its bytes
// read in the code page that the box's paths are written back in, so that
// the same bytes name the same file again.
QString pathOfArgument(const QByteArray &argument, const QByteArray &workingDirectory,
                       const CodePage &codePage);
