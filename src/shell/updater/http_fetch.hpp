#pragma once
// The updater's HTTP transfers, through the net client layer (redirects
// followed, to HTTPS only). Blocking: call from the runtime's pool for
// blocking work, never from the main loop or the network thread.
//
// Answers are taken as the server stores them: no Accept-Encoding is sent
// and nothing is decoded, so a compressed answer costs its own size only
// (and an installer sent compressed fails its signature).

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
    // is bounded by the least rate instead).
    std::chrono::milliseconds total_timeout{0};
    // The transfer fails when less than `least_rate` bytes a second arrive
    // for `slow_window`.
    std::size_t least_rate = 1;
    std::chrono::seconds slow_window{60};
};

// What a transfer failed at: the updater holds or retries by it.
enum class FetchFailure {
    address,    // an address `check_address` refuses
    transfer,   // no answer, a cut or too slow body, a status other than 2xx
    too_large,  // the body would pass `max_bytes`
    write,      // the body could not be written to its file
};

struct FetchError {
    FetchFailure kind = FetchFailure::transfer;
    std::string text;
};

// Whether `url` may be fetched under `rules`: an error text saying why not.
Result<void> check_address(const std::string& url, const FetchRules& rules);

// GETs `url` and answers the body of a 2xx answer.
Result<std::string, FetchError> fetch(const std::string& url, const FetchRules& rules);

// GETs `url` and writes the body of a 2xx answer to `fd` as it arrives; on a
// failure the file holds whatever arrived.
Result<void, FetchError> fetch_to_file(const std::string& url, const FetchRules& rules, int fd);

// A failed write of the installer's file, `error` an errno value.
FetchError write_failure(int error);

}  // namespace tarvo::updater
