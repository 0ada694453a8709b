// ESLint for the page, its build config and the JavaScript tests. scripts/style.sh runs it from
// the repository root with --config, so the patterns are written to match from there and from page/.
import js from '@eslint/js';
import globals from 'globals';

export default [
  // The built page (npx eslint . in page/).
  { ignores: ['**/dist/'] },
  js.configs.recommended,
  {
    rules: {
      // Dropping a field by destructuring it away ({ field, ...rest }) is how the tests build
      // variants of a fixture.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  {
    // The page runs in the web view; the build's own values come in through vite's `define`
    // and are declared where they are read (src/constants.js).
    files: ['**/src/**/*.js'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['**/vite.config.js', '**/eslint.config.js'],
    languageOptions: { globals: globals.node },
  },
  {
    // Node test scripts; the functions they hand to page.evaluate() run in the browser.
    files: ['**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
