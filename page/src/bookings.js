// Placeholder until booking notifications land.
export async function watchBookings() {}
