// The window in a process whose address space is limited, as `ulimit -v`
// limits it, to a little more than the window itself takes:
//
//     memorychild FILE HEADROOM_MB
//
// names the file, runs one tick and prints what the window did:
// "not shown: REASON" or "shown: N characters".

#include "window/formmain.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    FormMain form;

    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 3;
    const rlim_t used =
            rlim_t(statm.readAll().split(' ').value(0).toLongLong()) * rlim_t(::sysconf(_SC_PAGESIZE));
    const rlim_t limit = used + rlim_t(QByteArray(argv[2]).toLongLong()) * 1024 * 1024;
    const struct rlimit space = {limit, limit};
    if (::setrlimit(RLIMIT_AS, &space) != 0)
        return 4;

    form.Text1->setText(QFile::decodeName(argv[1]));
    form.timer1Timer();
    if (const std::optional<QString> failure = form.showFailure())
        std::printf("not shown: %s\n", qPrintable(*failure));
    else
        std::printf("shown: %lld characters\n", qlonglong(form.Text2->plainText().size()));
    return 0;
}
