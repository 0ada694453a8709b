// Build-time constants. A leaf module, so every other module can use them at load time.
import iconUrl from './icon.png';

/* global __KESTROVA_SERVICE_ORIGIN__ */
export const ICON_URL = iconUrl;
export const SERVICE_ORIGIN = __KESTROVA_SERVICE_ORIGIN__;
export const CLIENT_TAG = 'windows/0.2.2';
export const BOOKING_POLL_MS = 60000;
