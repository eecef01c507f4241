/*
 * Holds one process-wide Timing. ScopedTiming swaps in replacement values and puts the previous
 * ones back when it is destroyed.
 */
#include "toolkit/Timing.h"

namespace toolkit {
namespace {

Timing& current() {
    static Timing t;
    return t;
}

} // namespace

const Timing& timing() {
    return current();
}

ScopedTiming::ScopedTiming(const Timing& replacement) : m_previous(current()) {
    current() = replacement;
}

ScopedTiming::~ScopedTiming() {
    current() = m_previous;
}

} // namespace toolkit
