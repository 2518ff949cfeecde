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
