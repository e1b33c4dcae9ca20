#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// When the memory loads freed goes back to the system: at once after a load
// that comes on its own, and only once they stop when loads follow each
// other closely, as for a file rewritten every second. The next load would
// take that memory straight back, in page faults that cost it half its
// time again.
class FreedMemoryReturn : public QObject
{
public:
    explicit FreedMemoryReturn(QObject *parent = nullptr);

    void loadStarted();
    void loadEnded();

private:
    QTimer m_afterLoads;
    QElapsedTimer m_sinceLastLoad;
};
