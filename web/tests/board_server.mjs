// SPDX-License-Identifier: MIT
// A real rzeb on a simulated board, for the web tests: a private root (an admin account, the
// documentation folder as built, an empty firmware store), a free loopback port, and the simulated
// board's state in a file that zebtool reads too, so a test can watch the board's registers.
import { spawn, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const ADMIN = { username: 'admin', password: 'web-test-password' };

// Command-line options of the form --name value.
export function options(argv = process.argv.slice(2)) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) throw new Error(`bad argument ${argv[i]}`);
    out[argv[i].slice(2)] = argv[i + 1];
  }
  return out;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class BoardServer {
  // rzeb and zebtool: paths of the built programs; docs: the documentation folder to serve.
  constructor({ rzeb, zebtool, docs, product = 'ZB-EC112A' }) {
    for (const [name, file] of Object.entries({ rzeb, zebtool, docs }))
      if (!file || !fs.existsSync(file)) throw new Error(`${name} not found: ${file}`);
    this.rzeb = rzeb;
    this.zebtool = zebtool;
    this.docs = docs;
    this.product = product;
    this.base = fs.mkdtempSync(path.join(os.tmpdir(), 'zeb-web-'));
    this.root = path.join(this.base, 'root');
    this.simEnv = {
      ZEBAPI_SIM: product,
      ZEBAPI_SIM_STATE: path.join(this.base, 'board.state'),
      ZEBAPI_LOCK_DIR: this.base,
    };
    this.child = null;
    this.output = '';
  }

  async start() {
    for (const dir of ['config', 'fw', 'logs']) fs.mkdirSync(path.join(this.root, dir), { recursive: true });
    fs.cpSync(this.docs, path.join(this.root, 'doc'), { recursive: true });
    const digest = createHash('md5').update(ADMIN.password).digest('hex');
    fs.writeFileSync(path.join(this.root, 'config', 'user.csv'), `${ADMIN.username},${digest},4\n`);
    fs.writeFileSync(path.join(this.root, 'fw', 'fw.cfg'), ',,,,,,\n');
    this.port = await freePort();
    this.url = `http://127.0.0.1:${this.port}`;
    const env = {
      ...process.env,
      ...this.simEnv,
      RZEB_ROOT: this.root,
      RZEB_POWER_SIMULATE: '1',
      RZEB_LISTEN: '127.0.0.1',
    };
    delete env.ZEBAPI_SIM_CONFIG;
    this.child = spawn(this.rzeb, ['-s', String(this.port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (d) => (this.output += d));
    this.child.stderr.on('data', (d) => (this.output += d));
    const exited = new Promise((resolve) => this.child.once('exit', (code) => resolve(code)));
    for (let i = 0; i < 200; i++) {
      const gone = await Promise.race([exited, sleep(50).then(() => undefined)]);
      if (gone !== undefined) throw new Error(`rzeb ended with ${gone}:\n${this.output}`);
      try {
        const res = await fetch(`${this.url}/qv/v1/scan/804173`);
        if (res.status === 200) return this;
      } catch {
        // not listening yet
      }
    }
    throw new Error(`rzeb did not answer:\n${this.output}`);
  }

  async login() {
    const res = await fetch(`${this.url}/qv/v1/zeb/api/login`, { method: 'POST', body: JSON.stringify(ADMIN) });
    if (res.status !== 200) throw new Error(`login answered ${res.status}`);
    return JSON.parse(await res.text()).apikey;
  }

  // A property of the simulated board as zebtool sees it ("" when unknown), e.g. "ec.ram.0x2C".
  simGet(key) {
    try {
      return execFileSync(this.zebtool, ['sim', 'get', key], { env: { ...process.env, ...this.simEnv } })
        .toString()
        .trim();
    } catch {
      return '';
    }
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    }
    fs.rmSync(this.base, { recursive: true, force: true });
  }
}
