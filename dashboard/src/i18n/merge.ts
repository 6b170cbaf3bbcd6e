// Folds a feature's own text tables into the language tables, namespace by
// namespace, so several features can add keys to the same namespace.

type Table = Record<string, unknown>;

function isTable(value: unknown): value is Table {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function deepMerge(into: Table, from: Table): Table {
  const out: Table = { ...into };
  for (const [key, value] of Object.entries(from)) {
    const existing = out[key];
    out[key] = isTable(existing) && isTable(value) ? deepMerge(existing, value) : value;
  }
  return out;
}

export function mergeFeature<L extends string>(tables: Record<L, Table>, feature: Record<L, Table>): void {
  for (const lang of Object.keys(tables) as L[]) {
    if (feature[lang]) tables[lang] = deepMerge(tables[lang], feature[lang]);
  }
}
