/*
 * Builds and evaluates a minimal perfect hash. Each key's 64-bit hash picks a bucket from its top
 * bits, and each bucket holds a pair (d1, d2) that, together with two other bit fields of the
 * hash, sends that bucket's keys to distinct slots in 0..n-1. build_perfect_hash tries seeds one
 * after another, places the fullest buckets first, and returns the seed, the pairs and each key's
 * slot. A reader recomputes a key's slot with perfect_hash and perfect_slot, using the same seed
 * and pairs.
 */
#include "shell/config/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "shell/config/assets.hpp"

namespace tarvo::shell {

namespace {

// Mean keys per bucket: small buckets keep the displacement search short.
constexpr std::size_t kKeysPerBucket = 4;

// Bits 42 to 63 pick the bucket. This keeps them apart from the two 21-bit fields that
// perfect_slot reads from bits 0 to 41.
std::size_t bucket_of(std::uint64_t hash, std::size_t buckets) {
    return static_cast<std::size_t>((hash >> 42) % buckets);
}

}  // namespace

std::uint64_t perfect_hash(std::string_view key, std::uint64_t seed) {
    // FNV-1a over the bytes, then the SplitMix64 finaliser so that every
    // output bit depends on every input bit (FNV alone mixes high bits poorly).
    std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// The bucket count comes from the pair vector, so it must hold exactly two entries per bucket.
// Example: with 5 slots, f1 = 7, f2 = 3 and a pair (2, 1), the slot is (1 + 7*2 + 3) % 5 = 3.
std::size_t perfect_slot(std::uint64_t hash, std::span<const std::uint32_t> displacements,
                         std::size_t slots) {
    const std::size_t buckets = displacements.size() / 2;
    const std::size_t b = bucket_of(hash, buckets);
    const std::uint64_t f1 = (hash >> 21) & 0x1fffff;
    const std::uint64_t f2 = hash & 0x1fffff;
    const std::uint64_t d1 = displacements[2 * b];
    const std::uint64_t d2 = displacements[2 * b + 1];
    return static_cast<std::size_t>((d2 + f1 * d1 + f2) % slots);
}

Result<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys) {
    if (keys.empty()) return fail("perfect hash: no keys");
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
        return fail("perfect hash: duplicate keys");
    }
    const std::size_t n = keys.size();
    // With 5 keys this gives (5 + 3) / 4 = 2 buckets.
    const std::size_t buckets = (n + kKeysPerBucket - 1) / kKeysPerBucket;

    // A seed that leaves any bucket unplaced is dropped entirely. The next seed rebuilds the
    // hashes, buckets and layout from scratch.
    for (std::uint64_t seed = 0; seed < 10000; ++seed) {
        std::vector<std::uint64_t> hashes(n);
        std::vector<std::vector<std::size_t>> members(buckets);
        for (std::size_t i = 0; i < n; ++i) {
            hashes[i] = perfect_hash(keys[i], seed);
            members[bucket_of(hashes[i], buckets)].push_back(i);
        }
        std::vector<std::size_t> order(buckets);
        std::iota(order.begin(), order.end(), 0);
        // Largest buckets go first, while most slots are still free. The sort is stable, so ties
        // keep bucket order and a given seed always yields the same layout.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return members[a].size() > members[b].size();
        });

        PerfectHashLayout layout{seed, std::vector<std::uint32_t>(2 * buckets, 0),
                                 std::vector<std::size_t>(n, 0)};
        std::vector<bool> taken(n, false);
        bool placed_all = true;
        for (std::size_t b : order) {
            if (members[b].empty()) continue;
            bool placed = false;
            // Pairs with both values below n are tried in order. The pair is written into the
            // layout before the test so that perfect_slot reads it, and the first pair that sends
            // every key of the bucket to a free slot, none shared within the bucket, is kept.
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    layout.displacements[2 * b] = d1;
                    layout.displacements[2 * b + 1] = d2;
                    std::vector<std::size_t> slots;
                    bool clash = false;
                    for (std::size_t i : members[b]) {
                        std::size_t s = perfect_slot(hashes[i], layout.displacements, n);
                        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                            clash = true;
                            break;
                        }
                        slots.push_back(s);
                    }
                    // A clash leaves `taken` untouched; slots are marked only once the whole
                    // bucket fits.
                    if (clash) continue;
                    for (std::size_t k = 0; k < slots.size(); ++k) {
                        taken[slots[k]] = true;
                        layout.slot_of_key[members[b][k]] = slots[k];
                    }
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) return layout;
    }
    return fail("perfect hash: no seed found");
}

}  // namespace tarvo::shell
