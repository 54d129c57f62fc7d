// The simple case folding table behind Velk::OS::wcsicmp (generated into
// CaseFoldTable.cpp by gen_case_fold_table.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velk::OS::detail {

// `count` code points, starting at `first` and `stride` apart, each folding
// to itself plus `delta`. Runs are sorted by `first` and do not overlap.
struct CaseFoldRun
{
    char32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};

extern const CaseFoldRun kCaseFoldRuns[];
extern const std::size_t kCaseFoldRunCount;

} // namespace Velk::OS::detail
