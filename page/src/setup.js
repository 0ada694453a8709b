// The four-step setup wizard.
import { state, el, mount, render, store, setupDoneKey, logoImage, connectedIdentities } from './core.js';
import { setBlocking } from './api.js';
import { startSignIn } from './signin.js';
import { connectBlock } from './connect.js';
import {
  boundedList, feedBlock, providerOf, providerIcon, providerName, toggle, waitingLine, CALENDARS_SHOWN,
} from './widgets.js';

export const SETUP_STEPS = [
  { title: 'Create your account', hint: '1 min' },
  { title: 'Connect your calendars', hint: '2 min' },
  { title: 'Calendar blocking', hint: '1 min' },
  { title: 'Kestrova Calendar in Outlook', hint: '1 min' },
];

// Each instruction is a run of plain texts and bold parts ({ b: text }).
export const OUTLOOK_TABS = [
  {
    key: 'new',
    label: 'New Outlook & Outlook on the web',
    steps: [
      ['In Outlook, open ', { b: 'Calendar' }, ' and click ', { b: 'Add calendar' }, '.'],
      ['Choose ', { b: 'Subscribe from web' }, ' and paste the link.'],
      ['Name it ', { b: 'Kestrova' }, ' and click ', { b: 'Import' }, '.'],
    ],
  },
  {
    key: 'classic',
    label: 'Classic Outlook',
    steps: [
      ["In Outlook's ", { b: 'Calendar' }, ', choose ', { b: 'Add Calendar → From Internet' }, '.'],
      ['Paste the link and click ', { b: 'OK' }, ', then ', { b: 'Yes' }, '.'],
    ],
  },
  {
    key: 'google',
    label: 'Google Calendar',
    steps: [
      ['In Google Calendar, next to ', { b: 'Other calendars' }, ', click ', { b: '+ → From URL' }, '.'],
      ['Paste the link and click ', { b: 'Add calendar' }, '.'],
    ],
  },
];

const asText = (v) => (typeof v === 'string' ? v : '');

export function renderSetup() {
  const inner = el(
    'div',
    { class: 'inner' },
    setupStepBody(),
    state.errorText ? el('p', { class: 'error' }, state.errorText) : null,
  );
  mount(setupNav(), el('main', { class: 'content' }, inner, setupFooter()));
}

export function setupNav() {
  const step = state.setupStep;
  return el(
    'nav',
    { class: 'nav' },
    el(
      'div',
      { class: 'nav-head' },
      logoImage(),
      el('div', null, el('b', null, 'Set up Kestrova'), el('small', null, `Step ${step} of 4`)),
    ),
    SETUP_STEPS.map((s, i) => {
      const n = i + 1;
      let hint = s.hint;
      if (n === 3 && n < step && state.blockingEnabled !== null) hint = state.blockingEnabled ? 'On' : 'Off';
      const dotClass = n < step ? 'dot done' : n === step ? 'dot cur' : 'dot';
      return el(
        'div',
        { class: n === step ? 'nav-item cur' : 'nav-item', 'aria-current': n === step ? 'step' : false },
        el('div', { class: dotClass }, n < step ? '✓' : null),
        el('div', null, s.title, el('small', null, hint)),
      );
    }),
  );
}

function stepHead(n, heading, lede) {
  return [el('div', { class: 'eyebrow' }, `STEP ${n}`), el('h1', null, heading), el('p', { class: 'lede' }, lede)];
}

function stepSignIn() {
  const busy = state.signingInWith !== null;
  return [
    ...stepHead(
      1,
      'Welcome to Kestrova',
      'Sign in with Google or Microsoft to create your account. That account becomes the one you sign in with and your first connected calendar.',
    ),
    el(
      'div',
      { class: 'stack', style: 'gap:10px' },
      el(
        'button',
        { class: 'btn big', disabled: busy, onclick: () => startSignIn('microsoft') },
        providerIcon('microsoft'),
        'Sign in with Microsoft',
      ),
      el(
        'button',
        { class: 'btn big', disabled: busy, onclick: () => startSignIn('google') },
        providerIcon('google'),
        'Sign in with Google',
      ),
    ),
    busy
      ? waitingLine('Finish signing in in your browser. ', 'Start again', () => {
          state.signingInWith = null;
          render();
        })
      : null,
    el(
      'p',
      { class: 'muted small', style: 'margin-top:18px;max-width:560px' },
      'Your browser opens to sign in, then comes back here. Allow calendar and email access: Kestrova needs both to book meetings. Work accounts may need your IT admin to approve Kestrova first.',
    ),
  ];
}

function stepConnect() {
  return [
    ...stepHead(
      2,
      'Connect your calendars',
      'Add the other accounts you want as part of your schedule: work, clients, personal, family. Google and Microsoft accounts work side by side.',
    ),
    el('div', { class: 'stack' }, boundedList(connectedIdentities(), CALENDARS_SHOWN, accountCard)),
    connectBlock(),
    el(
      'p',
      { class: 'muted small', style: 'margin-top:12px' },
      'On the sign-in screen, choose ',
      el('b', null, 'Use another account'),
      " and sign in with the account you're adding.",
    ),
  ];
}

function stepBlocking() {
  const n = connectedIdentities().length;
  return [
    ...stepHead(
      3,
      'Calendar blocking',
      'When a meeting lands on one of your calendars, Kestrova adds a private "Blocked" event at the same time on the others, so nobody can book you twice. No details of the real meeting are shared.',
    ),
    el(
      'div',
      { class: 'card', style: 'max-width:680px' },
      el(
        'div',
        { class: 'card-row' },
        el(
          'div',
          null,
          el('b', null, 'Block time across my calendars'),
          el(
            'div',
            { class: 'muted small' },
            n < 2 ? 'Needs at least two connected calendars.' : `Works across your ${n} connected calendars.`,
          ),
        ),
        toggle({
          on: state.blockingEnabled === true,
          label: 'Calendar blocking',
          disabled: state.blockingEnabled === null || n < 2,
          action: () => setBlocking(!state.blockingEnabled),
          extraClass: 'ml',
        }),
      ),
    ),
  ];
}

function stepOutlook() {
  const tab = OUTLOOK_TABS.find((t) => t.key === state.outlookTab) || OUTLOOK_TABS[0];
  return [
    ...stepHead(
      4,
      'See everything in Outlook',
      'Kestrova combines the meetings from all your calendars into one private calendar. Subscribe to it in Outlook and every account shows up in one place, each meeting once.',
    ),
    feedBlock(),
    el(
      'div',
      { class: 'tabs' },
      OUTLOOK_TABS.map((t) =>
        el(
          'button',
          {
            class: t.key === tab.key ? 'tab on' : 'tab',
            'aria-pressed': t.key === tab.key ? 'true' : 'false',
            onclick: () => {
              state.outlookTab = t.key;
              render();
            },
          },
          t.label,
        ),
      ),
    ),
    el(
      'ol',
      { class: 'steps' },
      tab.steps.map((parts) => el('li', null, parts.map((p) => (typeof p === 'string' ? p : el('b', null, p.b))))),
    ),
    el(
      'p',
      { class: 'muted small', style: 'margin-top:14px' },
      'The link is private. You can reset it any time in Settings.',
    ),
  ];
}

export function setupStepBody() {
  const bodies = { 1: stepSignIn, 2: stepConnect, 3: stepBlocking, 4: stepOutlook };
  const body = bodies[state.setupStep] || stepSignIn;
  return el('div', null, body());
}

export function accountCard(identity) {
  const provider = providerOf(identity);
  const problem = identity.tokenErrorMessage;
  return el(
    'div',
    { class: 'card ok' },
    el(
      'div',
      { class: 'card-row' },
      el('div', { class: 'check' }, '✓'),
      el(
        'div',
        null,
        el('b', null, asText(identity.email)),
        el('div', { class: 'muted small' }, typeof problem === 'string' && problem !== '' ? problem : 'Connected'),
      ),
      el('span', { class: 'badge ml' }, providerIcon(provider), providerName(provider)),
    ),
  );
}

function finishSetup() {
  store(setupDoneKey(), '1');
  state.view = 'home';
  render();
}

export function setupFooter() {
  const step = state.setupStep;
  if (step === 1 || !(step >= 2 && step <= 4)) {
    return el(
      'footer',
      { class: 'footer' },
      el('span', { class: 'muted small' }, 'Already have an account? Sign in the same way.'),
    );
  }
  const go = (delta) => () => {
    state.setupStep += delta;
    render();
  };
  return el(
    'footer',
    { class: 'footer' },
    el('button', { class: 'link', onclick: finishSetup }, 'Skip setup'),
    step >= 3 ? el('button', { class: 'btn ml', onclick: go(-1) }, 'Back') : null,
    step <= 3
      ? el('button', { class: step === 2 ? 'btn primary ml' : 'btn primary', onclick: go(1) }, 'Next')
      : el('button', { class: 'btn primary', onclick: finishSetup }, 'Done'),
  );
}
