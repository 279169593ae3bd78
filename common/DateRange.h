// A range of moments that filters files by a time of theirs: from a first moment on, before a
// moment, or both. A file without that time is outside every range that bounds anything: it
// cannot be told to lie inside.
#pragma once

#include "common/FileTime.h"

namespace tarnvik {

struct DateRange {
    FileTime from;    // the first moment inside; absent: no lower bound
    FileTime before;  // the first moment after the range; absent: no upper bound

    bool operator==(const DateRange&) const = default;
    bool bounded() const { return from.known() || before.known(); }
    bool contains(FileTime t) const {
        if (!bounded()) return true;
        return t.known() && (!from.known() || t >= from) && (!before.known() || t < before);
    }
};

}  // namespace tarnvik
