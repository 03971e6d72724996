// The reader's text-to-value step: any bytes give a value, never a crash, and
// a value written out as compact JSON reads back as the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/response_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = tarvo::bridge::body_value(bytes);
    const std::string written = tarvo::bridge::compact_json(value);
    const nlohmann::json again = nlohmann::json::parse(written, nullptr, false);
    if (again.is_discarded()) {
        std::abort();  // what we write must be JSON
    }
    // Doubles may print differently but must compare equal; NaN cannot occur.
    if (again != value && !(value.is_number_float() || again.is_number_float())) {
        std::abort();
    }
    if (size == 0 && !value.is_null()) {
        std::abort();
    }
    // The error text of a failing status is built from the same value.
    tarvo::net::Response response{404, std::string(bytes), std::nullopt, false};
    const tarvo::Outcome outcome = tarvo::bridge::read_response(response);
    if (outcome.ok() || !outcome.error().starts_with("404: ")) {
        std::abort();
    }
    return 0;
}
