/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";

// The text tables (one file per language and feature, each a plain
// `export default { ... };`) are most of the script, and the web engine
// parses an object literal far slower than it parses JSON: the built script
// carries each table as a JSON string, read at start with JSON.parse. The
// tables are the same objects either way; tests and type checks use the
// sources.
const LOCALE_TABLE = /\/src\/i18n\/locales\/(?:[a-z]+\/)?[a-z]{2}-[A-Z]{2}\.ts$/;

function textTablesAsJson(): Plugin {
  return {
    name: "lumivane-text-tables-as-json",
    apply: "build",
    enforce: "pre",
    transform(source, id) {
      if (!LOCALE_TABLE.test(id)) return null;
      const match = /^\s*(?:\/\/[^\n]*\n\s*)*export default (\{[\s\S]*\});\s*$/.exec(source);
      if (!match) this.error(`${id}: a text table must be a plain "export default { ... };"`);
      // Our own source, and only an object literal of strings.
      const table: unknown = new Function(`return (${match[1]});`)();
      return { code: `export default JSON.parse(${JSON.stringify(JSON.stringify(table))});\n`, map: null };
    },
  };
}

// The built page is served from memory by the main program (a custom URI
// scheme in the window, loopback HTTP in browser mode), so every URL in it is
// relative and the output is exactly one script, one stylesheet and the images.
export default defineConfig({
  base: "./",
  plugins: [textTablesAsJson()],
  esbuild: {
    jsx: "automatic",
    jsxImportSource: "preact",
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: "es2020",
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // The first render of a file pays for loading every text table; on a
    // busy two-core machine that alone can take seconds.
    testTimeout: 20_000,
  },
});
