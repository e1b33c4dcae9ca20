#pragma once

#include <QtGlobal>

#include <cstring>

// How many elements two texts share from their starts (or from their ends),
// looking at no more than `limit`; a stride at a time, so that a large text
// compares at memory speed. For the box's text and for a file's bytes alike.
template<typename View>
qsizetype sameFromStart(View a, View b, qsizetype limit)
{
    constexpr qsizetype stride = 4096;
    constexpr size_t unit = sizeof(*a.data());
    qsizetype done = 0;
    while (done + stride <= limit && std::memcmp(a.data() + done, b.data() + done, stride * unit) == 0)
        done += stride;
    while (done < limit && a[done] == b[done])
        ++done;
    return done;
}

template<typename View>
qsizetype sameFromEnd(View a, View b, qsizetype limit)
{
    constexpr qsizetype stride = 4096;
    constexpr size_t unit = sizeof(*a.data());
    const auto *aEnd = a.data() + a.size();
    const auto *bEnd = b.data() + b.size();
    qsizetype done = 0;
    while (done + stride <= limit
           && std::memcmp(aEnd - done - stride, bEnd - done - stride, stride * unit) == 0)
        done += stride;
    while (done < limit && *(aEnd - done - 1) == *(bEnd - done - 1))
        ++done;
    return done;
}
