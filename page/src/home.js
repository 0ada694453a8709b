// Placeholder until the home view lands.
export function renderHome() {}
