// The text tables are kept one folder per feature (locales/<feature>/), one
// file per language, each file holding the feature's namespaces
// (`{ health: { ... } }`). They are folded into one table per language,
// namespace by namespace, so several features can add keys to the same
// namespace ("settings" has keys from the core and from Settings itself).

import type { Language } from "../model";

export type Table = Record<string, unknown>;
export type TextTables = Record<Language, Table>;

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

// One table per language holding every feature's texts.
export function assemble(languages: readonly Language[], features: readonly TextTables[]): TextTables {
  const out = {} as TextTables;
  for (const lang of languages) out[lang] = features.reduce<Table>((table, feature) => deepMerge(table, feature[lang]), {});
  return out;
}
