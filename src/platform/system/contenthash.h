#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// A 64-bit hash of a byte string, the same however the bytes are cut into
// the pieces that are added: a file read in parts and the same bytes
// unpacked chunk by chunk hash alike. It tells torn journal records and
// regions that hold other bytes than a write left there; it is no defence
// against anyone who means to forge them.
class ContentHash
{
public:
    ContentHash &add(QByteArrayView bytes);
    quint64 value() const;

    static quint64 of(QByteArrayView bytes) { return ContentHash().add(bytes).value(); }

private:
    void mix(quint64 word);

    quint64 m_state = 0x6a09e667f3bcc908ULL;
    quint64 m_length = 0;
    // Bytes of a word not yet complete, from the end of the last piece.
    unsigned char m_carry[8] = {};
    int m_carried = 0;
};
