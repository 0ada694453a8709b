// The one door to the native host. Everything the page asks of the shell goes through
// invoke(); the host rejects with a plain text, never an Error.

function bridge() {
  return window.__KESTROVA__;
}

export function invoke(cmd, args = {}) {
  const b = bridge();
  if (!b || typeof b.invoke !== 'function') return Promise.reject('host bridge unavailable');
  try {
    return Promise.resolve(b.invoke(cmd, args)).catch((e) => {
      throw typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e);
    });
  } catch (e) {
    return Promise.reject(typeof e === 'string' ? e : String(e));
  }
}

// Resolves once the subscription stands.
export function listen(event, handler) {
  const b = bridge();
  if (!b || typeof b.listen !== 'function') return Promise.reject('host bridge unavailable');
  return Promise.resolve(b.listen(event, handler));
}

// Commands
export const getSession = () => invoke('get_session', {});
export const saveSession = (session) => invoke('save_session', { session });
export const startSignInCommand = (server, provider, challenge) =>
  invoke('start_sign_in', { server, provider, challenge });
export const signOutCommand = () => invoke('sign_out', {});
// What the tray says Kestrova is doing: 'watching' (for `account`), 'signed_out', or
// 'unreachable' (`since`: when the service last answered, in ms).
export const setTrayStatus = (status, details = {}) => invoke('set_tray_status', { status, ...details });

// HTTP, limited by the host to the service origins. Resolves {status, ok, body}. With
// maxBytes the host refuses a body larger than that many bytes instead of handing it over.
export function httpFetch(method, url, headers, body, maxBytes) {
  const args = { method, url, headers };
  if (body !== undefined) args.body = body;
  if (maxBytes !== undefined) args.maxBytes = maxBytes;
  return invoke('http|fetch', args);
}

// Launch at login
export const autostartIsEnabled = () => invoke('autostart|is_enabled');
export const autostartEnable = () => invoke('autostart|enable');
export const autostartDisable = () => invoke('autostart|disable');

// Clipboard (write only)
export const writeText = (text) => invoke('clipboard|write_text', { text });
export function writeHtml(html, altText) {
  const args = { html };
  if (altText !== undefined) args.altText = altText;
  return invoke('clipboard|write_html', args);
}

// System browser
export const openUrl = (url) => invoke('opener|open_url', { url });

// Notifications
export const notificationPermitted = () => invoke('notification|is_permission_granted');
export const requestNotificationPermission = () => invoke('notification|request_permission');
export function notify(title, body) {
  const args = { title };
  if (body !== undefined) args.body = body;
  return invoke('notification|notify', args);
}

// The page's own window
export const outerPosition = () => invoke('window|outer_position');
export const innerPosition = () => invoke('window|inner_position');
export const outerSize = () => invoke('window|outer_size');
export const innerSize = () => invoke('window|inner_size');
export const scaleFactor = () => invoke('window|scale_factor');
export const currentMonitor = () => invoke('window|current_monitor');
export const primaryMonitor = () => invoke('window|primary_monitor');
export const setSize = (width, height) => invoke('window|set_size', { width, height });
export const setMinSize = (width, height) => invoke('window|set_min_size', { width, height });
export const setPosition = (x, y) => invoke('window|set_position', { x, y });
