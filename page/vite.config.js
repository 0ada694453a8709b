import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';

// Version, identifier and home window size are written once (cmake/identity.cmake); the build
// hands their generated copy over by path.
const constantsPath = process.env.KESTROVA_APP_CONSTANTS;
if (!constantsPath) {
  throw new Error('KESTROVA_APP_CONSTANTS is not set: build the page through CMake (it names generated/app_constants.json)');
}
const appConstants = JSON.parse(readFileSync(constantsPath, 'utf8'));

// The service origin is fixed at build time; a trailing slash would double up in every URL.
const serviceOrigin = (process.env.KESTROVA_SERVICE_ORIGIN || 'http://127.0.0.1:47615').replace(/\/+$/, '');

export default defineConfig({
  base: '/',
  define: {
    __KESTROVA_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin),
    __KESTROVA_APP__: JSON.stringify(appConstants),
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
