/*
 * Hashes bytes as a run of 8-byte words: add() mixes each full word into the state and carries the
 * rest over to its next call, and value() closes with the carried bytes and the total length.
 */
#include "platform/system/contenthash.h"

#include <cstring>

namespace {

constexpr quint64 multiplier = 0x9e3779b97f4a7c15ULL;

quint64 rotated(quint64 word, int bits)
{
    return (word << bits) | (word >> (64 - bits));
}

quint64 loadWord(const unsigned char *bytes)
{
    quint64 word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

} // namespace

void ContentHash::mix(quint64 word)
{
    m_state = rotated(m_state ^ (word * multiplier), 29) * 0xbf58476d1ce4e5b9ULL;
}

ContentHash &ContentHash::add(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype left = bytes.size();
    m_length += quint64(left);
    // After a piece of 3 bytes, one of 10 gives its first 5 to fill the carried word, and its
    // other 5 are carried in turn.
    if (m_carried > 0) {
        const int taken = int(qMin<qsizetype>(left, 8 - m_carried));
        std::memcpy(m_carry + m_carried, data, size_t(taken));
        m_carried += taken;
        data += taken;
        left -= taken;
        if (m_carried < 8)
            return *this;
        mix(loadWord(m_carry));
        m_carried = 0;
    }
    for (; left >= 8; data += 8, left -= 8)
        mix(loadWord(data));
    std::memcpy(m_carry, data, size_t(left));
    m_carried = int(left);
    return *this;
}

quint64 ContentHash::value() const
{
    // The closing words go into a copy, so more bytes can still be added after a value was taken.
    ContentHash last = *this;
    unsigned char word[8] = {};
    std::memcpy(word, m_carry, size_t(m_carried));
    last.mix(loadWord(word) ^ (quint64(m_carried) << 56));
    last.mix(m_length);
    // SplitMix64's finaliser: every input bit reaches every output bit.
    quint64 h = last.m_state;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}
