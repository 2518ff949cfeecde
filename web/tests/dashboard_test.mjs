// SPDX-License-Identifier: MIT
// The dashboard and Swagger UI in a real headless Chromium against rzeb on a simulated board. A missing
// browser fails the test: scripts/deps.sh installs Debian's chromium. Screenshots go to --out.
//
// Usage: node dashboard_test.mjs --rzeb <rzeb> --zebtool <zebtool> --docs <doc folder> --out <folder>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ADMIN, BoardServer, options } from './board_server.mjs';

const opts = options();
const browserPath = process.env.CHROMIUM || ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
const out = opts.out;
let server;
let browser;
let page;

// The EC's GPIO register of ZB-EC112A's only set, as the shared simulated board holds it.
const GPIO_REGISTER = 'ec.ram.0x2C';

before(async () => {
  assert.ok(browserPath, 'no Chromium found (apt-get install chromium, or set CHROMIUM)');
  fs.mkdirSync(out, { recursive: true });
  server = await new BoardServer({ rzeb: opts.rzeb, zebtool: opts.zebtool, docs: opts.docs, product: 'ZB-EC112A' }).start();
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
  page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  page.setDefaultTimeout(10000);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a wrong password is refused with a clear message', async () => {
  await page.goto(`${server.url}/index.html`);
  await page.fill('#username', ADMIN.username);
  await page.fill('#password', 'not-the-password');
  await page.click('#login button[type=submit]');
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('Wrong user name or password'));
  assert.equal(await page.isVisible('#dashboard'), false);
});

test('logs in and shows the board name and identity', async () => {
  await page.fill('#password', ADMIN.password);
  await page.click('#login button[type=submit]');
  await page.waitForFunction(() => document.getElementById('board-name').textContent === 'ZB-EC112A');
  assert.match(await page.textContent('#identity-table'), /Serial number/);
  // The hardware version reads as people write versions, not as the 32-bit number the route gives.
  const hw = await page.$$eval('#identity-table tr', (rows) =>
    rows.filter((r) => r.querySelector('th')?.textContent === 'Hardware version').map((r) => r.querySelector('td').textContent));
  assert.deepEqual(hw, ['1.2.0.0']);
  // The key stays out of the address.
  assert.ok(!page.url().includes('apikey'));
  await page.waitForSelector('#gpio table[data-set="1"] tr[data-pin="3"]');
  await page.waitForSelector('#temperatures .reading svg polyline', { state: 'attached' });
  await page.screenshot({ path: path.join(out, 'dashboard-after-login.png'), fullPage: true });
});

test('toggling an output pin changes the simulated EC register', async () => {
  const pin = '#gpio table[data-set="1"] tr[data-pin="3"]';
  if ((await page.textContent(`${pin} .direction`)) !== 'output') {
    await page.click(`${pin} button[data-action="direction"]`);
    await page.waitForFunction((s) => document.querySelector(s + ' .direction')?.textContent === 'output', pin);
  }
  const levelBefore = await page.textContent(`${pin} .level`);
  // Pin 3 is bit 2 of the set's level register; the page's level must be the register's.
  const bit = () => {
    const register = server.simGet(GPIO_REGISTER);
    assert.match(register, /^0x[0-9A-Fa-f]+$/);
    return (Number(register) >> 2) & 1;
  };
  const shown = (text) => (text.startsWith('high') ? 1 : 0);
  await page.click(`${pin} button[data-action="toggle"]`);
  await page.waitForFunction(([s, before]) => document.querySelector(s + ' .level')?.textContent !== before, [pin, levelBefore]);
  const levelAfter = await page.textContent(`${pin} .level`);
  assert.equal(shown(levelAfter), 1 - shown(levelBefore));
  assert.equal(bit(), shown(levelAfter));
  await page.screenshot({ path: path.join(out, 'dashboard-pin-toggled.png'), fullPage: true });
  await page.click(`${pin} button[data-action="toggle"]`);
  await page.waitForFunction(([s, before]) => document.querySelector(s + ' .level')?.textContent === before, [pin, levelBefore]);
  assert.equal(bit(), shown(levelBefore));
});

test('arms and stops the watchdog', async () => {
  await page.fill('#wdt-timeout', '30');
  await page.click('#wdt-arm');
  await page.waitForFunction(() => document.getElementById('wdt-state').textContent.startsWith('armed, 30 seconds'));
  await page.screenshot({ path: path.join(out, 'dashboard-watchdog-armed.png'), fullPage: true });
  await page.click('#wdt-stop');
  await page.waitForFunction(() => document.getElementById('wdt-state').textContent === 'stopped');
  assert.match(await page.textContent('#message'), /Watchdog stopped/);
});

test('Swagger UI loads the board description and lists its operations', async () => {
  const ui = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  await ui.goto(`${server.url}/swagger-ui/`);
  await ui.waitForSelector('.opblock-summary-path', { timeout: 20000 });
  const paths = await ui.$$eval('.opblock-summary-path', (nodes) => nodes.map((n) => n.textContent.replace(/\u200b/g, '')));
  assert.ok(paths.includes('/qv/v1/zeb/gpio/{set}/{pin}'), paths.join(' '));
  assert.ok(paths.includes('/qv/v1/zeb/wdt'));
  assert.ok(paths.length >= 40, `${paths.length} operations listed`);
  assert.ok(await ui.isVisible('button.authorize'));
  await ui.screenshot({ path: path.join(out, 'swagger-ui.png') });
  await ui.close();
});

test('logging out ends the session: the old key no longer opens the board', async () => {
  const key = await page.evaluate(() => sessionStorage.getItem('rzeb.apikey'));
  assert.ok(key);
  await page.click('#logout');
  await page.waitForFunction(() => document.getElementById('message').textContent === 'Logged out.');
  await page.waitForFunction(async (k) => (await fetch('/qv/v1/zeb/board', { headers: { 'X-API-Key': k } })).status === 401, key);
});

// Each board shows what it has and nothing else; what it lacks is said once, in words, and no failure
// code of the library reaches the page.
async function dashboardOf(product, screenshot) {
  const board = await new BoardServer({ rzeb: opts.rzeb, zebtool: opts.zebtool, docs: opts.docs, product }).start();
  const view = await browser.newPage({ viewport: { width: 1280, height: 1400 } });
  view.setDefaultTimeout(10000);
  try {
    await view.goto(`${board.url}/index.html`);
    await view.fill('#username', ADMIN.username);
    await view.fill('#password', ADMIN.password);
    await view.click('#login button[type=submit]');
    await view.waitForFunction((p) => document.getElementById('board-name').textContent === p, product);
    // Two polls: every section has answered, the charts have two readings.
    await view.waitForFunction(() => document.querySelectorAll('.reading svg polyline').length > 0, null, { timeout: 15000 });
    await view.waitForTimeout(4500);
    await view.screenshot({ path: path.join(out, screenshot), fullPage: true });
    const visible = async (selector) => view.isVisible(selector);
    return {
      text: await view.evaluate(() => document.body.innerText),
      absent: (await visible('#absent')) ? await view.textContent('#absent') : '',
      gpio: await visible('#gpio'),
      sets: await view.$$eval('#gpio table[data-set]', (t) => t.length),
      fanControls: await view.$$eval('#fan-controls .fan', (f) => f.length),
      fanNote: (await visible('#fan-note')) ? await view.textContent('#fan-note') : '',
      axes: await view.$$eval('.chart-box', (boxes) => boxes.map((b) => b.querySelector('.y-max')?.textContent + '|' + b.querySelector('.x-axis')?.textContent)),
    };
  } finally {
    await view.close();
    await board.stop();
  }
}

function assertPlainLanguage(page) {
  for (const raw of ['NOT_SUPPORT (code', 'failed with 500', 'code 10', 'code 14'])
    assert.ok(!page.text.includes(raw), `the page shows "${raw}":\n${page.text}`);
  assert.ok(page.axes.length > 0);
  for (const axes of page.axes) assert.match(axes, /^-?\d+(\.\d+)? (°C|V|RPM)\|−5 minnow$/);
}

test('a board without fan control shows the fan speeds and says once that it cannot control them', async () => {
  const p = await dashboardOf('ZB-EC112A', 'dashboard-no-fan-control.png');
  assertPlainLanguage(p);
  assert.equal(p.fanControls, 0);
  assert.equal(p.fanNote, 'This board reports fan speeds but has no fan control.');
  assert.ok(p.gpio);
});

test('a board without GPIO hides the GPIO section and says so', async () => {
  const p = await dashboardOf('ZB-EC005A', 'dashboard-no-gpio.png');
  assertPlainLanguage(p);
  assert.equal(p.gpio, false);
  assert.match(p.absent, /^This board has no GPIO\b/);
  assert.equal(p.text.split('no GPIO').length - 1, 1);
});

test('a board with nine GPIO sets shows all nine', async () => {
  const p = await dashboardOf('ZB-EC088A', 'dashboard-nine-sets.png');
  assertPlainLanguage(p);
  assert.equal(p.sets, 9);
});
