// Reads the computed styles that tests/web/support/look-table.json expects
// and answers the rows that differ. One function expression, evaluated in
// the page as it is: by Playwright in Chromium, and through WebDriver in the
// real program's WebKitGTK views, so both engines are held to one table.
//
// A row: { selector, property, value } with optional `pseudo` ("::before")
// and `body` (the body's classes while the row is read; put back after).
// Numbers in the two values may differ by .02 (engines round lengths
// differently); everything else must be equal. A property the engine knows
// only with its -webkit- prefix is read under that name.
(rows) => {
  const parts = (text) => String(text).trim().replace(/\s+/g, ' ').split(/(-?\d*\.?\d+(?:e-?\d+)?)/);
  const same = (a, b) => {
    const x = parts(a);
    const y = parts(b);
    if (x.length !== y.length) return false;
    return x.every((p, i) => (i % 2 ? Math.abs(Number(p) - Number(y[i])) <= 0.02 : p === y[i]));
  };
  const mismatches = [];
  const before = document.body.className;
  try {
    for (const row of rows) {
      if (row.body !== undefined) document.body.className = row.body;
      const el = document.querySelector(row.selector);
      let actual;
      if (!el) actual = '(no element)';
      else {
        const cs = getComputedStyle(el, row.pseudo || null);
        actual = cs.getPropertyValue(row.property);
        if (actual === '') actual = cs.getPropertyValue(`-webkit-${row.property}`);
      }
      if (!same(actual, row.value)) {
        const where = `${row.body !== undefined ? `body.${row.body.replace(/ /g, '.')} ` : ''}${row.selector}${row.pseudo || ''}`;
        mismatches.push(`${where} ${row.property}: ${actual} (expected ${row.value})`);
      }
    }
  } finally {
    document.body.className = before;
  }
  return mismatches;
}
