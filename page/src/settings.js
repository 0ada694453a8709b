// Placeholder until the settings view lands.
export function renderSettings() {}
