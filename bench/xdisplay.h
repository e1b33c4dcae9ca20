#pragma once

// A real X server of the benchmark's own, for the figures that start whole
// programs and type into their windows as a person does: Xvfb on a display
// nobody else uses, and xdotool to find, focus and type into windows.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bench {

class XDisplay
{
public:
    // Why the figures cannot be measured here, or empty when they can.
    static QString missingTools();

    // Starts Xvfb, which picks a free display itself and writes its number
    // once it takes connections; fails the run when it does not start.
    explicit XDisplay(const QString &logPath);
    ~XDisplay();
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // `env` with this display, and the toolkit's X platform.
    QProcessEnvironment environment(QProcessEnvironment env) const;

    // xdotool's output; empty where it failed.
    QString xdotool(const QStringList &args) const;

private:
    QString m_display;
};

} // namespace bench
