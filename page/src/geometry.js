// Placeholder until window fitting lands.
export async function fitWindow() {}
