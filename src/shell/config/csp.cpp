/*
 * Builds a page's Content-Security-Policy header. The configured policy text is parsed into
 * directives, per-kind nonces and hashes are merged into script-src and style-src, and the result
 * is written back as text. Spacing is normalised along the way to single blanks and "; "
 * separators.
 */
#include "shell/config/csp.hpp"

#include <algorithm>

namespace tarvo::shell {

namespace {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // Only ASCII space, tab, LF, CR and FF separate words; all other bytes stay inside a word.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                   text[i] == '\r' || text[i] == '\f')) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                                    text[i] == '\r' || text[i] == '\f')) {
            ++i;
        }
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

void add_sources(std::vector<CspDirective>& directives, std::string_view name,
                 std::span<const std::string> nonces, const std::vector<std::string_view>& hashes) {
    if (nonces.empty() && hashes.empty()) return;
    // Names match exactly and case-sensitively; when a directive appears more than once, only the
    // first receives the sources.
    auto it = std::find_if(directives.begin(), directives.end(),
                           [&](const CspDirective& d) { return d.name == name; });
    if (it == directives.end()) {
        directives.push_back(CspDirective{std::string(name), {}});
        it = directives.end() - 1;
    }
    auto& sources = it->sources;
    // Keeps a configured 'self' from being added twice; nonces and hashes are appended with no
    // duplicate check.
    if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
        sources.emplace_back("'self'");
    }
    for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
    for (std::string_view h : hashes) sources.emplace_back(h);
}

}  // namespace

std::vector<CspDirective> parse_csp(std::string_view policy) {
    std::vector<CspDirective> out;
    while (!policy.empty()) {
        std::size_t semi = policy.find(';');
        auto words = split_words(policy.substr(0, semi));
        // A stretch between semicolons that is empty or blank yields no directive; otherwise its
        // first word is the name, e.g. "script-src 'self'  x" gives sources 'self' and x.
        if (!words.empty()) {
            CspDirective d{std::string(words.front()), {}};
            for (std::size_t i = 1; i < words.size(); ++i) d.sources.emplace_back(words[i]);
            out.push_back(std::move(d));
        }
        if (semi == std::string_view::npos) break;
        policy.remove_prefix(semi + 1);
    }
    return out;
}

std::string serialize_csp(std::span<const CspDirective> directives) {
    std::string out;
    for (const CspDirective& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const std::string& s : d.sources) {
            out += ' ';
            out += s;
        }
    }
    return out;
}

std::string effective_csp(std::string_view configured, std::span<const SourceHash> hashes,
                          std::span<const std::string> script_nonces,
                          std::span<const std::string> style_nonces) {
    std::vector<CspDirective> directives = parse_csp(configured);
    std::vector<std::string_view> script, style;
    for (const SourceHash& h : hashes) {
        (h.kind == HashKind::script ? script : style).push_back(h.text);
    }
    add_sources(directives, "script-src", script_nonces, script);
    add_sources(directives, "style-src", style_nonces, style);
    return serialize_csp(directives);
}

std::string page_csp_header(std::string_view configured, const AssetTable& assets,
                            std::string_view key) {
    // Passes no nonces, so only hash sources are added.
    return effective_csp(configured, assets.page_csp_hashes(key));
}

}  // namespace tarvo::shell
