// Build-time constants. A leaf module, so every other module can use them at load time.
import iconUrl from './icon.png';

/* global __KESTROVA_SERVICE_ORIGIN__, __KESTROVA_APP__ */
export const ICON_URL = iconUrl;
export const SERVICE_ORIGIN = __KESTROVA_SERVICE_ORIGIN__;
export const CLIENT_TAG = `windows/${__KESTROVA_APP__.version}`;
// The window's size on the home view and the least it may be made; the host starts with the same.
export const HOME_SIZE = Object.freeze({ ...__KESTROVA_APP__.home });
export const BOOKING_POLL_MS = 60000;
// The largest answer body the page takes from the service; the host refuses anything larger
// before it reaches the page.
export const ANSWER_MAX_BYTES = 1048576;
