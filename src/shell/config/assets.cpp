/*
 * Serves the embedded web files. A request path is normalised into a table key, the key is looked
 * up in the perfect-hash map, and the stored Brotli stream is decompressed into a fresh buffer on
 * each call. Alongside this, the file assembles the hash list a page's content-security policy
 * needs and maps keys to content types and app URLs. The helpers hold no state and the table only
 * reads constant views, so calls may come in any order.
 */
#include "shell/config/assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace tarvo::shell {

namespace {

// Lets unique_ptr destroy the decoder state on every return path of brotli_decode, the early
// failures included.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Decodes one complete stream from all of the input; an error, truncation or trailing bytes give
// nullopt rather than partial data.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> in) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::nullopt;

    // Start at the compressed length and grow: one allocation for small
    // files, amortised doubling for the rest.
    std::vector<std::uint8_t> out(std::max<std::size_t>(in.size(), 64));
    std::size_t avail_in = in.size();
    const std::uint8_t* next_in = in.data();
    std::size_t written = 0;
    for (;;) {
        // Recomputed each round because a resize may have moved the buffer; the decoder resumes
        // right after the bytes already produced.
        std::size_t avail_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        // The decoder lowered avail_out by what it wrote, so this is the running total: a 64-byte
        // buffer with 10 left means 54 written.
        written = out.size() - avail_out;
        switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after a complete stream mean the entry is
                // not what the build stored.
                if (avail_in != 0) return std::nullopt;
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Resizing keeps the written prefix: a 100-byte input starts with 100 bytes of
                // room, then 200, 400, until the stream fits.
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends early
            case BROTLI_DECODER_RESULT_ERROR:
            // All input went into the first call, so a request for more input can never be met and
            // counts as a corrupt entry.
            default:
                return std::nullopt;
        }
    }
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Replaces every invalid UTF-8 sequence by U+FFFD, one per maximal invalid
// subpart, as the WHATWG decoder does.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    while (i < in.size()) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // (lo, hi) bound only the first continuation byte; for E0, ED, F0 and F4 they shut out
        // overlong forms, surrogates and code points above U+10FFFF.
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Lone continuation bytes 80–BF, the leads C0 and C1, and F5–FF each become one
            // replacement.
            append_replacement(out);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < in.size()) {
            unsigned char d = byte(j);
            if (d < lo || d > hi) break;
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        if (got == need) {
            out.append(in.substr(i, j - i));
        } else {
            // One U+FFFD covers the valid prefix read so far, and i resumes at the offending byte:
            // "E0 80" gives two replacements (80 is below the A0 floor), while "E2 82" at the end
            // gives one.
            append_replacement(out);
        }
        i = j;
    }
    return out;
}

}  // namespace

// Decompresses on every call, so each caller owns its copy and repeated requests pay the decode
// again.
std::optional<std::vector<std::uint8_t>> AssetTable::find_file(std::string_view key) const {
    const AssetEntry* e = data_.files.find(key);
    if (!e) return std::nullopt;
    return brotli_decode(e->compressed);
}

std::vector<SourceHash> AssetTable::page_csp_hashes(std::string_view key) const {
    std::vector<SourceHash> out(data_.script_hashes.begin(), data_.script_hashes.end());
    if (const PageHashEntry* e = data_.page_hashes.find(key)) {
        out.insert(out.end(), e->hashes.begin(), e->hashes.end());
    }
    return out;
}

std::string request_path_to_key(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);

    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int h = hex_value(path[i + 1]);
            int l = hex_value(path[i + 2]);
            if (h >= 0 && l >= 0) {
                raw += static_cast<char>(h * 16 + l);
                i += 2;
                continue;
            }
        }
        raw += path[i];
    }
    // Escapes are decoded before the split below, so "%2F" separates components just as "/" does.
    std::string decoded = utf8_lossy(raw);

    std::string_view rest = decoded;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) rest = "index.html";

    // Empty and "." components vanish, as in a normalised path; ".." stays a
    // literal component, which no key holds, so nothing climbs out of ui/.
    std::string key;
    // Trace: "/docs/./guide/?x=1" loses "?x=1", the trailing slash and the leading slash; its
    // components docs, ".", guide give "/docs/guide".
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // Reached when every component was empty or ".", e.g. "/./", which is reduced to "." above.
    if (key.empty()) key = "/index.html";
    return key;
}

std::vector<std::string> request_key_candidates(std::string_view key) {
    std::string k(key);
    // The last candidate makes the root page the fallback for unknown paths; for key "/index.html"
    // it appears twice.
    return {k, k + ".html", k + "/index.html", "/index.html"};
}

std::string_view content_type_for_key(std::string_view key) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},    {".ico", "image/x-icon"},      {".webp", "image/webp"},
        {".woff2", "font/woff2"}, {".txt", "text/plain"},
    };
    // First suffix match in table order, case-sensitive: "app.mjs" already matches ".js" with the
    // same type, and "PAGE.HTML" falls through to octet-stream.
    for (const Type& t : kTypes) {
        if (ends_with(key, t.ext)) return t.type;
    }
    return "application/octet-stream";
}

bool is_page_key(std::string_view key) { return ends_with(key, ".html"); }

std::string app_url(std::string_view page) {
    std::string url(kAppOrigin);
    if (page.empty() || page.front() != '/') url += '/';
    url += page;
    return url;
}

}  // namespace tarvo::shell
