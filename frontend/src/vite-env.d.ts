/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_ISSUER_URL?: string;
  readonly VITE_API_URL?: string;
  readonly VITE_EDITOR_URL?: string;
  /** The build's time, YYYYMMDDhhmmss (UTC), set by the build. */
  readonly VITE_BUILD_STAMP: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
