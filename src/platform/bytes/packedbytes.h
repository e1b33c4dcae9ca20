#pragma once
// STAND-IN, replaced by the packed store.
#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
class PackedBytes
{
public:
    PackedBytes() = default;
    explicit PackedBytes(QByteArrayView bytes) : m(bytes.toByteArray()) { }
    qsizetype size() const { return m.size(); }
    bool isEmpty() const { return m.isEmpty(); }
    QByteArray toByteArray() const { return m; }
    QByteArray mid(qsizetype from, qsizetype length) const { return m.mid(from, length); }
    char at(qsizetype i) const { return m.at(i); }
    qsizetype lastIndexOf(char c, qsizetype before) const
    {
        return QByteArrayView(m).first(before).lastIndexOf(c);
    }
    void replace(qsizetype from, qsizetype removed, QByteArrayView inserted)
    {
        m.replace(from, removed, inserted);
    }
    void truncate(qsizetype size) { m.truncate(size); }
    void append(QByteArrayView bytes) { m.append(bytes); }
    template<typename Visit>
    void visit(qsizetype from, qsizetype to, Visit &&visit) const
    {
        for (qsizetype at = from; at < to; at += 65536) {
            const qsizetype n = std::min<qsizetype>(65536, to - at);
            if (!visit(at, QByteArrayView(m).sliced(at, n)))
                return;
        }
    }
    bool operator==(QByteArrayView other) const { return QByteArrayView(m) == other; }

private:
    QByteArray m;
};
