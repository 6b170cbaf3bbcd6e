/// <reference types="vitest/config" />
import { defineConfig } from "vite";

// The built page is served from memory by the main program (a custom URI
// scheme in the window, loopback HTTP in browser mode), so every URL in it is
// relative and the output is exactly one script, one stylesheet and the images.
export default defineConfig({
  base: "./",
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
