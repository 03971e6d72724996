#pragma once
// One expression for the program's page and the bare program's alike: a
// promise of the page's first contentful paint in epoch milliseconds (the
// first paint of any kind when the engine reports no contentful one).

namespace tarvo::bench {

inline constexpr const char* kFirstPaintPromise =
    "new Promise((resolve) => {"
    "  const done = (entries) => {"
    "    const paint = entries.find((e) => e.name === 'first-contentful-paint') || entries[0];"
    "    if (paint) resolve(performance.timeOrigin + paint.startTime);"
    "    return !!paint;"
    "  };"
    "  if (!done(performance.getEntriesByType('paint')))"
    "    new PerformanceObserver((list) => done(list.getEntries())).observe({ type: 'paint' });"
    "})";

}  // namespace tarvo::bench
