// The dashboard in a real headless chromium against a real supervisor (the
// test's driver executable) behind basic authentication on 127.0.0.1.
// Run as `node dashboard_test.mjs` with WEBGUI_DRIVER (the driver),
// WEBGUI_ROOT (the webgui/ directory) and WEBGUI_ARTIFACTS (where the
// screenshot goes). Exits 77 (skipped) when chromium is missing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const USER = 'admin';
const PASSWORD = 's3cret pass:word';
const ODD_NAME = `odd <b>"q" & 'x' é`;
// Generous: under the sanitizers children and requests are slow.
const WAIT_MS = 20000;

if (!fs.existsSync(CHROMIUM)) {
  console.log(`skipped: ${CHROMIUM} is not installed`);
  process.exit(77);
}
for (const name of ['WEBGUI_DRIVER', 'WEBGUI_ROOT', 'WEBGUI_ARTIFACTS']) {
  if (!process.env[name]) throw new Error(`${name} is not set`);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'webgui-test-'));
let port = 0;
let driver = null;
let driverLines = null;   // async iterator over the driver's output lines
let browserContext = null;
let page = null;
const pageProblems = [];  // script errors and console errors (such as blocked loads)

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port: p } = server.address();
      server.close(() => resolve(p));
    });
  });
}

function writeConfig(password) {
  const file = (name) => path.join(dir, name);
  fs.writeFileSync(file('ticker.sh'), 'i=0\nwhile true; do echo "tick $i"; i=$((i+1)); sleep 0.5; done\n');
  // A 300000-byte line, raw bytes that are not UTF-8, then 20000 short lines.
  fs.writeFileSync(file('noisy.sh'),
    "read go\nhead -c 300000 /dev/zero | tr '\\000' x\nprintf '\\n\\001\\377\\376raw\\n'\n" +
    'i=0\nwhile [ $i -lt 20000 ]; do echo "line $i"; i=$((i+1)); done\necho done-flooding\nexec sleep 1000\n');
  fs.writeFileSync(file('supervisor.conf'), `
[inet_http_server]
port=127.0.0.1:${port}
username=${USER}
password=${password}

[program:ticker]
command=/bin/sh ${file('ticker.sh')}
startsecs=0
autorestart=false
stdout_logfile=${file('ticker.log')}

[program:idle]
command=/bin/sleep 1000
startsecs=0
autorestart=false

[program:broken]
command=/bin/sh -c 'echo failing >&2; exit 3'
startsecs=1
startretries=0
autorestart=false

[program:${ODD_NAME}]
command=/bin/sleep 1000
startsecs=0
autostart=false
autorestart=false

[program:spare]
command=/bin/sleep 1000
autostart=false

[program:noisy]
command=/bin/sh ${file('noisy.sh')}
startsecs=0
autostart=false
autorestart=false
stdout_logfile=${file('noisy.log')}
`);
}

// The next driver output line that starts with `prefix`.
async function driverSays(prefix) {
  for (;;) {
    const { value, done } = await driverLines.next();
    if (done) throw new Error(`the supervisor ended before saying "${prefix}"`);
    if (value.startsWith(prefix)) return value;
  }
}

// Calls supervisor.<method>(...args) over XML-RPC with python's client.
function xmlrpc(method, ...args) {
  const script = 'import json, sys, xmlrpc.client\n' +
    'proxy = xmlrpc.client.ServerProxy(sys.argv[1])\n' +
    'print(json.dumps(getattr(proxy.supervisor, sys.argv[2])(*sys.argv[3:])))\n';
  const url = `http://${USER}:${encodeURIComponent(PASSWORD)}@127.0.0.1:${port}/RPC2`;
  return JSON.parse(execFileSync('python3', ['-c', script, url, method, ...args], { encoding: 'utf8' }));
}

// A process's state name as the supervisor tells it.
function xmlrpcState(name) {
  return xmlrpc('getProcessInfo', name).statename;
}

// Waits until the table shows `name` in one of `states`.
async function rowInState(name, states) {
  await page.waitForFunction(([n, wanted]) => {
    const row = [...document.querySelectorAll('#program-rows tr')]
      .find((r) => r.querySelector('th').textContent === n);
    return row && wanted.includes(row.querySelector('.state').textContent);
  }, [name, states], { timeout: WAIT_MS });
}

async function rowCells(name) {
  return page.evaluate((n) => {
    const row = [...document.querySelectorAll('#program-rows tr')]
      .find((r) => r.querySelector('th').textContent === n);
    return row && [...row.children].map((c) => c.textContent);
  }, name);
}

async function logHas(text) {
  await page.waitForFunction((t) => document.getElementById('log').textContent.includes(t), text,
    { timeout: WAIT_MS });
}

function button(label) {
  return page.getByRole('button', { name: label, exact: true });
}

before(async () => {
  port = await freePort();
  writeConfig(PASSWORD);
  fs.symlinkSync(process.env.WEBGUI_ROOT, path.join(dir, 'webgui'));
  driver = spawn(process.env.WEBGUI_DRIVER, [path.join(dir, 'supervisor.conf')],
    { cwd: dir, stdio: ['ignore', 'pipe', 'inherit'] });
  driverLines = readline.createInterface({ input: driver.stdout })[Symbol.asyncIterator]();
  await driverSays('ready ');
  browserContext = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(dir, 'profile-')), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic'],
    httpCredentials: { username: USER, password: PASSWORD },
    viewport: { width: 1100, height: 860 },
  });
  page = browserContext.pages()[0] ?? await browserContext.newPage();
  page.on('pageerror', (err) => pageProblems.push(`page error: ${err.message}`));
  page.on('console', (msg) => {
    if (msg.type() === 'error') pageProblems.push(`console: ${msg.text()}`);
  });
  await page.goto(`http://127.0.0.1:${port}/`);
});

after(async () => {
  await browserContext?.close();
  if (driver && driver.exitCode === null) {
    driver.kill('SIGTERM');
    await new Promise((resolve) => driver.once('exit', resolve));
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('lists every program with its state as text', async () => {
  const want = [['ticker', 'Running'], ['idle', 'Running'], ['broken', 'Fatal'], [ODD_NAME, 'Stopped'],
    ['noisy', 'Stopped'], ['spare', 'Stopped']];
  for (const [name, state] of want) await rowInState(name, [state]);
  assert.deepEqual(await page.$$eval('#program-rows th', (ths) => ths.map((th) => th.textContent)),
    ['broken', 'idle', 'noisy', ODD_NAME, 'spare', 'ticker']);
  const ticker = await rowCells('ticker');
  assert.match(ticker[3], /^\d+$/, 'pid of a running program');
  assert.match(ticker[4], /uptime/);
  assert.equal(await page.textContent('#supervisor-state'), 'RUNNING');
  assert.notEqual(await page.textContent('#last-refresh'), 'not yet');
  assert.equal(await page.locator('#program-rows b').count(), 0, 'a name is never markup');
  assert.deepEqual(pageProblems, []);
});

test('follows the new output of a printing program', async () => {
  await button('Output ticker').click();
  await page.waitForFunction(() => /tick \d+\ntick \d+/.test(document.getElementById('log').textContent),
    null, { timeout: WAIT_MS });
  const last = async () => Math.max(...(await page.textContent('#log')).match(/\d+/g).map(Number));
  const seen = await last();
  await logHas(`tick ${seen + 2}`);
  assert.match(await page.textContent('#log-status'), /Following the stdout of ticker/);
});

test('pause holds the pane and clear empties it', async () => {
  await button('Pause').click();
  const held = await page.textContent('#log');
  await page.waitForFunction(() => /new output waits/.test(document.getElementById('log-status').textContent),
    null, { timeout: WAIT_MS });
  assert.equal(await page.textContent('#log'), held);
  await button('Resume').click();
  await page.waitForFunction((h) => document.getElementById('log').textContent !== h, held, { timeout: WAIT_MS });
  await button('Clear').click();
  const kept = (await page.textContent('#log')).split('\n');
  assert.ok(!kept.includes(held.split('\n')[0]), 'cleared lines are gone');
});

test('stopping and starting through the page changes the server', async () => {
  await button('Stop idle').click();
  await rowInState('idle', ['Exited', 'Stopped']);
  assert.match(xmlrpcState('idle'), /^(Exited|Stopped)$/);
  assert.equal(await page.textContent('#notice'), 'Stopped idle.');
  await button('Start idle').press('Enter');  // by keyboard
  await rowInState('idle', ['Running']);
  assert.equal(xmlrpcState('idle'), 'Running');
});

test('a focused button keeps its focus across refreshes and Tab moves on', async () => {
  await button('Start broken').focus();
  for (let i = 0; i < 2; i++) {
    const shown = await page.getAttribute('#last-refresh', 'datetime');
    await page.waitForFunction((t) => document.getElementById('last-refresh').dateTime !== t, shown,
      { timeout: WAIT_MS });
  }
  const focused = () => page.evaluate(() => document.activeElement.getAttribute('aria-label'));
  assert.equal(await focused(), 'Start broken');
  await page.keyboard.press('Tab');  // past the disabled Stop
  assert.equal(await focused(), 'Output broken');
});

test('a name with markup, quotes and non-ASCII works in the URLs', async () => {
  await button(`Start ${ODD_NAME}`).click();
  await rowInState(ODD_NAME, ['Running']);
  assert.equal(xmlrpcState(ODD_NAME), 'Running');
  await button(`Stop ${ODD_NAME}`).click();
  await rowInState(ODD_NAME, ['Exited', 'Stopped']);
  assert.match(xmlrpcState(ODD_NAME), /^(Exited|Stopped)$/);
});

test('the filter shows only the matching programs', async () => {
  const visible = () => page.$$eval('#program-rows tr:not([hidden]) th', (ths) => ths.map((th) => th.textContent));
  const cases = [['<b>', [ODD_NAME]], ['FATAL', ['broken']], ['é', [ODD_NAME]],
    ['TICK', ['ticker']],
    ['nothing-like-this', []], ['', ['broken', 'idle', 'noisy', ODD_NAME, 'spare', 'ticker']]];
  for (const [text, want] of cases) {
    await page.fill('#filter', text);
    assert.deepEqual(await visible(), want, `filter "${text}"`);
  }
});

test('a flood of output with raw bytes and a huge line stays capped', async () => {
  await button('Start noisy').click();
  await rowInState('noisy', ['Running']);
  await page.selectOption('#log-program', 'noisy');
  await page.waitForFunction(() => /Following the stdout of noisy/.test(
    document.getElementById('log-status').textContent), null, { timeout: WAIT_MS });
  xmlrpc('sendProcessStdin', 'noisy', 'go\n');  // the program floods once told to
  await logHas('done-flooding');
  const lines = (await page.textContent('#log')).split('\n');
  assert.ok(lines.length <= 5000, `${lines.length} lines kept`);
  assert.equal(lines.at(-1), 'done-flooding');
  assert.equal(lines.at(-2), 'line 19999');
  // The page still answers and draws.
  assert.equal(await page.evaluate(() => document.querySelectorAll('#program-rows tr').length), 6);
});

test('a screenshot shows running, stopped and failed programs', async () => {
  await page.selectOption('#log-program', 'ticker');
  await logHas('tick');
  await button('Stop idle').click();
  await rowInState('idle', ['Exited', 'Stopped']);
  await page.waitForFunction(() => /tick \d+\ntick \d+\ntick \d+/.test(document.getElementById('log').textContent),
    null, { timeout: WAIT_MS });
  const file = path.join(process.env.WEBGUI_ARTIFACTS, 'dashboard.png');
  await page.screenshot({ path: file, fullPage: true });
  assert.ok(fs.statSync(file).size > 0);
});

test('the reload button reloads the configuration', async () => {
  await button('Reload configuration').click();
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'Configuration reloaded.',
    null, { timeout: WAIT_MS });
  const shown = await page.getAttribute('#last-refresh', 'datetime');
  await page.waitForFunction((t) => document.getElementById('last-refresh').dateTime !== t, shown,
    { timeout: WAIT_MS });
  assert.equal(await page.isVisible('#connection'), false);
});

test('a password the server no longer accepts shows the error', async () => {
  writeConfig('a different password');
  driver.kill('SIGHUP');
  assert.equal(await driverSays('reloaded '), 'reloaded ok');
  await page.waitForFunction(() => /refused the user name or password/.test(
    document.getElementById('connection').textContent), null, { timeout: WAIT_MS });
  assert.equal(await page.isVisible('#connection'), true);
  assert.equal(await page.textContent('#supervisor-state'), 'access refused');
});

test('an unreachable server shows the error', async () => {
  driver.kill('SIGTERM');
  const status = await new Promise((resolve) => driver.once('exit', (code, signal) => resolve(code ?? signal)));
  assert.equal(status, 0, 'the supervisor ended cleanly (no sanitizer report)');
  await page.waitForFunction(() => /Cannot reach the supervisor/.test(
    document.getElementById('connection').textContent), null, { timeout: WAIT_MS });
  assert.equal(await page.textContent('#supervisor-state'), 'not reachable');
});
