// Placeholder until the embedded pages land.
export function goHome() {}
export function openHelp() {}
export function openWebPage() {}
export function backBar() { return document.createElement('header'); }
export function appFrameFor() { return null; }
export function renderWeb() {}
export function renderHelp() {}
export function onFrameMessage() {}
