import { defineConfig } from 'vite';

// The service origin is fixed at build time; a trailing slash would double up in every URL.
const serviceOrigin = (process.env.KESTROVA_SERVICE_ORIGIN || 'http://127.0.0.1:47615').replace(/\/+$/, '');

export default defineConfig({
  base: '/',
  define: {
    __KESTROVA_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin),
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    // The host serves exactly index.html, one script, one stylesheet and the icon.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
});
