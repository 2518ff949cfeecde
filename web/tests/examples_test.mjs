// SPDX-License-Identifier: MIT
// Sends every documented example request to rzeb on a simulated board and checks the answer: its
// status is one the description lists for the operation, a success, and its body fits the documented
// schema. Routes that would change the board for good (power, firmware flashing and its store, account
// switches) are left out; everything else goes out with the example body, or each named example.
//
// Usage: node examples_test.mjs --api docs/index.yaml --rzeb <rzeb> --zebtool <zebtool> --docs <folder>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { loadApi, operations, pathParameters, resolve } from './api_paths.mjs';
import { ADMIN, BoardServer, options } from './board_server.mjs';

const opts = options();
const api = loadApi(opts.api);
const LEFT_OUT = /\/power\/|\/firmware\/(upload|update|delete)\//;
let server;
let key;

before(async () => {
  server = await new BoardServer({ rzeb: opts.rzeb, zebtool: opts.zebtool, docs: opts.docs, product: 'ZB-EC112A' }).start();
  key = await server.login();
});
after(async () => server?.stop());

// The schema keywords the description uses; an answer that breaks one is reported with where.
function check(schema, value, where, problems) {
  schema = resolve(api, schema);
  if (!schema) return;
  const type = Array.isArray(value) ? 'array' : value === null ? 'null' : typeof value;
  const wanted = schema.type;
  if (wanted) {
    const ok = wanted === type || (wanted === 'integer' && Number.isInteger(value)) || (wanted === 'number' && type === 'number');
    if (!ok) return problems.push(`${where}: ${JSON.stringify(value)} is not ${wanted}`);
  }
  if (schema.enum && !schema.enum.some((e) => e === value)) problems.push(`${where}: ${JSON.stringify(value)} not in ${schema.enum}`);
  if (type === 'number') {
    if (schema.minimum !== undefined && value < schema.minimum) problems.push(`${where}: below ${schema.minimum}`);
    if (schema.maximum !== undefined && value > schema.maximum) problems.push(`${where}: above ${schema.maximum}`);
  }
  if (type === 'string') {
    if (schema.pattern && !new RegExp(schema.pattern).test(value)) problems.push(`${where}: "${value}" does not match ${schema.pattern}`);
    if (schema.minLength !== undefined && value.length < schema.minLength) problems.push(`${where}: shorter than ${schema.minLength}`);
    if (schema.maxLength !== undefined && value.length > schema.maxLength) problems.push(`${where}: longer than ${schema.maxLength}`);
  }
  if (type === 'array') {
    if (schema.minItems !== undefined && value.length < schema.minItems) problems.push(`${where}: fewer than ${schema.minItems} items`);
    if (schema.maxItems !== undefined && value.length > schema.maxItems) problems.push(`${where}: more than ${schema.maxItems} items`);
    value.forEach((v, i) => check(schema.items, v, `${where}[${i}]`, problems));
  }
  if (type === 'object') {
    for (const name of schema.required || []) if (!(name in value)) problems.push(`${where}: no "${name}"`);
    for (const [name, v] of Object.entries(value)) {
      if (schema.properties && name in schema.properties) check(schema.properties[name], v, `${where}.${name}`, problems);
      else if (schema.additionalProperties === false) problems.push(`${where}: undocumented member "${name}"`);
      else if (typeof schema.additionalProperties === 'object') check(schema.additionalProperties, v, `${where}.${name}`, problems);
    }
  }
  return problems;
}

// One concrete path: each parameter's example, else its first enum value, else its minimum.
function examplePath(op, item) {
  const params = pathParameters(api, item, op.operation);
  return op.template.replace(/\{([^}]+)\}/g, (_, name) => {
    const p = params.get(name);
    const schema = resolve(api, p.schema) || {};
    return String(p.example ?? schema.example ?? schema.enum?.[0] ?? schema.minimum);
  });
}

function exampleBodies(operation) {
  const media = resolve(api, operation.requestBody)?.content?.['text/plain'];
  if (!media) return [undefined];
  if (media.examples) return Object.values(media.examples).map((e) => JSON.stringify(resolve(api, e).value));
  if (media.example !== undefined) return [JSON.stringify(media.example)];
  return [undefined];
}

const requests = [];
for (const op of operations(api)) {
  const item = api.paths[op.template];
  const path = examplePath(op, item);
  if (LEFT_OUT.test(path) || op.operation.requestBody?.content?.['multipart/form-data']) continue;
  for (const body of exampleBodies(op.operation)) requests.push({ op, path, body });
}

test('there are example requests for every area that is safe to call', () => {
  const tags = new Set(requests.map((r) => r.op.operation.tags[0]));
  for (const area of ['board', 'accounts', 'gpio', 'watchdog', 'sensors', 'buses', 'firmware', 'logs']) assert.ok(tags.has(area), area);
});

for (const { op, path, body } of requests) {
  test(`${op.method} ${path}${body ? ' ' + body : ''}`, async (t) => {
    // The login example's password is not the test account's; a login replaces the key.
    const login = path.endsWith('/api/login');
    const sent = login ? JSON.stringify({ ...JSON.parse(body), ...ADMIN }) : body;
    const res = await fetch(server.url + path, { method: op.method, headers: { 'X-API-Key': key }, body: sent });
    const text = await res.text();
    if (login && res.status === 200) key = JSON.parse(text).apikey;
    // A logout revokes the key it presents: the examples after it go on with a fresh one.
    if (path.endsWith('/api/logout') && res.status === 204) key = await server.login();
    const documented = resolve(api, op.operation.responses[String(res.status)]);
    assert.ok(documented, `status ${res.status} is not documented: ${text}`);
    // A feature the simulated board lacks answers its documented NOT_SUPPORT envelope; all else succeeds.
    const unsupported = res.status === 500 && /"code":\s*10,/.test(text);
    if (unsupported) t.diagnostic(`${path}: not supported by the simulated board`);
    assert.ok((res.status >= 200 && res.status < 300) || unsupported, `answered ${res.status}: ${text}`);
    if (text !== '') assert.match(res.headers.get('content-type') || '', /^text\/plain/);
    const media = documented.content?.['text/plain'];
    if (media?.schema && text !== '') {
      let value;
      if (resolve(api, media.schema).type === 'string') value = text;
      else value = JSON.parse(text);
      assert.deepEqual(check(media.schema, value, 'answer', []), []);
    }
  });
}
