#pragma once
// Building the perfect hash of the asset table (used by the build-time
// generator and by tests; the program itself only looks keys up).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tarvo::shell {

struct PerfectHashLayout {
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> displacements;  // pairs (d1, d2), one per bucket
    std::vector<std::size_t> slot_of_key;      // slot of keys[i]
};

// A minimal perfect hash over distinct keys: as many slots as keys. Fails on
// duplicate keys or an empty key list.
Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys);

}  // namespace tarvo::shell
