// Window size and position per view. The home view is a narrow panel; the other views
// need more room. The bottom-right corner stays put so the window grows towards the
// upper left, and the window is pulled back into its monitor's work area.
import { state } from './state.js';
import * as host from './host.js';
import { HOME_SIZE } from './constants.js';

export const VIEW_SIZES = {
  setup: { width: 900, height: 640 },
  settings: { width: 640, height: 660 },
  help: { width: 520, height: 660 },
  'event-types': { width: 900, height: 660 },
  propose: { width: 1000, height: 680 },
  polls: { width: 1040, height: 700 },
  calendar: { width: 1040, height: 700 },
};

const OTHER_SIZE = { width: 900, height: 640 };
const MIN_CAP = { width: 760, height: 520 };

function viewKey() {
  return state.view === 'web' ? state.webPage : state.view;
}

// Fits run one after the other: two interleaved fits (setup, then home right after a
// quick sign-in) could otherwise leave the window at the earlier view's size.
let queue = Promise.resolve();

export function fitWindow() {
  const key = viewKey();
  if (key === state.lastFittedView) return Promise.resolve();
  const fresh = state.lastFittedView === 'home' || state.lastFittedView === '';
  // Set before any wait, so a second render for the same view does nothing and a
  // failed fit is not retried until the view changes.
  state.lastFittedView = key;
  const run = queue.then(() => fit(key, fresh));
  queue = run;
  return run;
}

async function fit(key, fresh) {
  try {
    // Reads that do not depend on each other go out together: the host answers them in order,
    // and the fit takes fewer round trips before the window can be shown.
    const [oldPos, oldSize] = await Promise.all([host.outerPosition(), host.outerSize()]);
    if (key === 'home') {
      await host.setMinSize(HOME_SIZE.minWidth, HOME_SIZE.minHeight);
      await host.setSize(HOME_SIZE.width, HOME_SIZE.height);
    } else {
      const target = Object.hasOwn(VIEW_SIZES, key) ? VIEW_SIZES[key] : OTHER_SIZE;
      const [scale, inner] = await Promise.all([host.scaleFactor(), host.innerSize()]);
      const curW = inner.width / scale;
      const curH = inner.height / scale;
      // Between two views other than home the window only grows.
      const width = fresh ? target.width : Math.max(curW, target.width);
      const height = fresh ? target.height : Math.max(curH, target.height);
      await host.setMinSize(Math.min(target.width, MIN_CAP.width), Math.min(target.height, MIN_CAP.height));
      if (width !== curW || height !== curH) await host.setSize(width, height);
    }
    const [newSize, monitor] = await Promise.all([host.outerSize(), host.currentMonitor()]);
    let x = oldPos.x + oldSize.width - newSize.width;
    let y = oldPos.y + oldSize.height - newSize.height;
    if (monitor) {
      const area = monitor.workArea;
      x = Math.max(area.position.x, Math.min(x, area.position.x + area.size.width - newSize.width));
      y = Math.max(area.position.y, Math.min(y, area.position.y + area.size.height - newSize.height));
    }
    await host.setPosition(x, y);
  } catch {
    // The window keeps whatever the steps before the failure gave it.
  }
}
