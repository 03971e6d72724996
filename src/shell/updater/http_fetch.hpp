#pragma once
// The updater's HTTP transfers, through the net client layer (redirects
// followed, to HTTPS only). Blocking: call from the runtime's pool for
// blocking work, never from the main loop or the network thread.

#include <chrono>
#include <cstddef>
#include <string>

#include "common/result.hpp"

namespace tarvo::updater {

struct FetchRules {
    // Plain HTTP is admitted only for an address on 127.0.0.1, and only when
    // this is set (the test build's endpoint hook); everything else must be
    // HTTPS with the ordinary certificate checks, redirects included.
    bool allow_loopback_http = false;
    std::size_t max_bytes = 0;
    // Whole-transfer limit; zero for none (a large installer on a slow line
    // is bounded by the stall limit instead).
    std::chrono::milliseconds total_timeout{0};
    // The transfer fails when less than one byte a second arrives for this long.
    std::chrono::seconds stall_timeout{60};
};

// Whether `url` may be fetched under `rules`: an error text saying why not.
Result<void> check_address(const std::string& url, const FetchRules& rules);

// GETs `url` and answers the body of a 2xx answer.
Result<std::string> fetch(const std::string& url, const FetchRules& rules);

}  // namespace tarvo::updater
