// The page state. A leaf module, so it exists before any view module runs.
// Modules cannot assign imported bindings, so all page state lives in this one object.
export const state = {
  session: null,
  identities: [],
  view: 'setup',
  webPage: 'event-types',
  setupStep: 1,
  pendingConnect: null,
  blockingEnabled: null,
  feedUrl: null,
  outlookTab: 'new',
  autostartEnabled: null,
  errorText: '',
  signingInWith: null,
  signInVerifier: null,
  watchingBookings: false,
  appFrame: null,
  helpFrame: null,
  lastFittedView: '',
  // Set while the identities of the signed-in account failed to load at sign-in or start:
  // { error, view, setupStep } as that left them. They load again once the service answers.
  identitiesRetry: null,
};
