import { defineConfig } from "vite";

/**
 * The page other devices on the network open to test against this computer: plain TypeScript and
 * DOM, no framework, so that it stays small on a phone's first load. Served by the test port from
 * memory like the desktop interface's bundle.
 */
export default defineConfig({
  root: "device",
  base: "/",
  publicDir: false,
  build: {
    outDir: "../dist-device",
    emptyOutDir: true,
    // Everything the page needs comes from this computer: no inlined data URLs to surprise anyone.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  worker: { format: "es" },
});
