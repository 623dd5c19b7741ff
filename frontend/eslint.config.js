// The front end's linter. Its packages live in lint/ with a lock file of their own (see
// lint/package.json for why), so they are loaded from there.
import { createRequire } from "node:module";

const fromLint = createRequire(new URL("./lint/package.json", import.meta.url));
const tseslint = fromLint("typescript-eslint");
const reactHooks = fromLint("eslint-plugin-react-hooks");
const eslintComments = fromLint("@eslint-community/eslint-plugin-eslint-comments");

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "lint/**"] },
  // A disable comment that no longer hides anything is a stale excuse: it fails like a fault. One
  // that hides something says why on its own line ("-- the reason"), for the next reader to judge.
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { "@eslint-community/eslint-comments": eslintComments },
    rules: { "@eslint-community/eslint-comments/require-description": ["error", { ignore: [] }] },
  },
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "vite.config.ts"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      // A hook that reads a value it does not list runs on stale state: a fault, not a style.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Some replies are still read untyped while their records are being generated: shown, not
      // yet failed.
      "@typescript-eslint/no-explicit-any": "warn",
    },
  },
);
