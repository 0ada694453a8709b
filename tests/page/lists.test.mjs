// Long lists from the service: the calendars and booking links a view lists are bounded, and
// one line counts the rest.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEnv } from './harness.mjs';
import { SESSION, SETUP_DONE, identity, eventType } from './views-fixtures.mjs';

let env;
before(async () => { env = await startEnv(); });
after(async () => { await env?.close(); });

const CALENDARS = 50;
const LINKS = 100;

// n calendars; links(i) gives how many booking links the i-th has.
const calendars = (n, links = () => 0) => Array.from({ length: n }, (_, i) => identity({
  label: `Cal ${i}`, email: `cal${i}@example.test`, slug: `c${i}`, publicToken: `pt-${i}`,
  eventTypes: Array.from({ length: links(i) }, (__, k) => eventType(`Type ${k}`, `t${k}`, 30)),
}));

// The listed entries of a view and the line after them (with the class of what it follows).
const READERS = {
  home: () => {
    const col = document.querySelector('.home > .homecol');
    const more = col.querySelector(':scope > .more');
    return {
      groups: col.querySelectorAll(':scope > .pillgroup').length,
      entries: col.querySelectorAll('.pillbtn').length,
      more: more && [more.textContent, more.previousElementSibling.className],
    };
  },
  settings: () => {
    const stack = document.querySelector('.shell .inner > .stack');
    const more = stack.querySelector(':scope > .more');
    const cards = [...stack.querySelectorAll(':scope > .card')].filter((c) => c.querySelector('.pill'));
    return {
      entries: cards.length,
      more: more && [more.textContent, more.previousElementSibling === cards.at(-1) ? 'last account' : 'elsewhere'],
    };
  },
  setup: () => {
    const stack = document.querySelector('.inner .stack');
    const more = stack.querySelector(':scope > .more');
    return {
      entries: stack.querySelectorAll(':scope > .card.ok').length,
      more: more && [more.textContent, more.previousElementSibling.className],
    };
  },
};

async function openView(view, identities) {
  const h = await env.open({ session: SESSION, storage: view === 'setup' ? {} : SETUP_DONE, service: { identities } });
  if (view === 'setup') {
    await h.waitText('.eyebrow', 'STEP 2');
  } else {
    await h.page.locator('.home').waitFor();
    if (view === 'settings') {
      await h.page.locator('.menurow', { hasText: 'Settings' }).click();
      await h.page.locator('.shell .inner').waitFor();
    }
  }
  return h;
}

const CASES = [
  // Booking links on home.
  { view: 'home', name: 'exactly the most links', identities: calendars(1, () => LINKS),
    want: { groups: 1, entries: LINKS, more: null } },
  { view: 'home', name: 'one link more', identities: calendars(1, () => LINKS + 1),
    want: { groups: 1, entries: LINKS, more: ['… and 1 more', 'pillgroup'] } },
  { view: 'home', name: 'links spread over calendars', identities: calendars(3, (i) => [60, 60, 5][i]),
    want: { groups: 2, entries: LINKS, more: ['… and 25 more', 'pillgroup'] } },
  { view: 'home', name: 'exactly the most calendars', identities: calendars(CALENDARS, () => 1),
    want: { groups: CALENDARS, entries: CALENDARS, more: null } },
  { view: 'home', name: 'one calendar more', identities: calendars(CALENDARS + 1, () => 1),
    want: { groups: CALENDARS, entries: CALENDARS, more: ['… and 1 more', 'pillgroup'] } },
  { view: 'home', name: 'calendars without links take no room', identities: calendars(CALENDARS + 10, (i) => (i % 2 ? 1 : 0)),
    want: { groups: 30, entries: 30, more: null } },
  // Calendars in settings and in setup step 2.
  ...['settings', 'setup'].flatMap((view) => [
    { view, name: 'exactly the most calendars', identities: calendars(CALENDARS),
      want: { entries: CALENDARS, more: null } },
    { view, name: 'one calendar more', identities: calendars(CALENDARS + 1),
      want: { entries: CALENDARS, more: ['… and 1 more', view === 'setup' ? 'card ok' : 'last account'] } },
    { view, name: 'many more', identities: calendars(CALENDARS + 70),
      want: { entries: CALENDARS, more: ['… and 70 more', view === 'setup' ? 'card ok' : 'last account'] } },
  ]),
];

for (const c of CASES) {
  test(`${c.view}: ${c.name}`, async () => {
    const h = await openView(c.view, c.identities);
    try {
      assert.deepEqual(await h.page.evaluate(READERS[c.view]), c.want);
      // The counts still count them all.
      const n = c.identities.length;
      if (c.view === 'home') {
        assert.equal(await h.text('.brand small'), n === 1 ? '1 calendar connected' : `${n} calendars working together`);
      }
      assert.deepEqual(h.errors, []);
    } finally {
      await h.close();
    }
  });
}
