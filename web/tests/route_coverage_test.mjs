// SPDX-License-Identifier: MIT
// The API description and the server's route table describe the same routes: every documented
// operation's concrete paths are taken by a route of the same method, and every route is documented
// with every alternative its expression spells out (each "(a|b|c)" group) and, for an optional part,
// both with and without it.
//
// Usage: node route_coverage_test.mjs --api docs/index.yaml --routes <route_dump program>
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApi, operations } from './api_paths.mjs';
import { options } from './board_server.mjs';

const opts = options();
const api = loadApi(opts.api);
const routes = execFileSync(opts.routes)
  .toString()
  .trim()
  .split('\n')
  .map((line) => {
    const [method, pattern] = line.split('\t');
    // std::regex_match: the expression must take the whole path.
    return { method, pattern, regex: new RegExp(`^(?:${pattern})$`) };
  });
const documented = operations(api);

// The literal alternatives of each capture group like (bios|ec|platform) in a route's expression.
function alternatives(pattern) {
  const out = [];
  for (const m of pattern.matchAll(/\(([A-Za-z0-9]+(?:\|[A-Za-z0-9]+)+|[A-Za-z][A-Za-z0-9]*)\)/g)) out.push(m[1].split('|'));
  return out;
}

test('the route table is not empty and the description has operations', () => {
  assert.ok(routes.length > 10, `routes: ${routes.length}`);
  assert.ok(documented.length > 10, `operations: ${documented.length}`);
});

test('every documented path is taken by a route of its method', () => {
  const missing = [];
  for (const op of documented)
    for (const path of op.paths)
      if (!routes.some((r) => r.method === op.method && r.regex.test(path))) missing.push(`${op.method} ${path} (${op.template})`);
  assert.deepEqual(missing, [], 'documented but no route takes it');
});

test('every route is documented, with each of its alternatives', () => {
  const problems = [];
  for (const route of routes) {
    const paths = documented.filter((op) => op.method === route.method).flatMap((op) => op.paths).filter((p) => route.regex.test(p));
    if (paths.length === 0) {
      problems.push(`${route.method} ${route.pattern}: not documented`);
      continue;
    }
    for (const group of alternatives(route.pattern))
      for (const alt of group)
        if (!paths.some((p) => p.split('/').includes(alt))) problems.push(`${route.method} ${route.pattern}: "${alt}" not documented`);
    // An optional part ("(...)?" at the end): the path without it must be documented too.
    if (/\)\?$/.test(route.pattern)) {
      const bare = route.pattern.replace(/\(\?:[^()]*(?:\([^()]*\)[^()]*)*\)\?$/, '');
      if (!bare.includes('(') && !paths.includes(bare)) problems.push(`${route.method} ${route.pattern}: ${bare} not documented`);
    }
  }
  assert.deepEqual(problems, []);
});

test('operation ids are unique and every operation carries one tag of the nine areas', () => {
  const areas = new Set(['board', 'accounts', 'gpio', 'watchdog', 'sensors', 'buses', 'firmware', 'power', 'logs']);
  const ids = documented.map((op) => op.operation.operationId);
  assert.equal(new Set(ids).size, ids.length);
  for (const op of documented) {
    assert.ok(op.operation.operationId, `${op.method} ${op.template}: no operationId`);
    assert.equal(op.operation.tags?.length, 1, `${op.method} ${op.template}: tags`);
    assert.ok(areas.has(op.operation.tags[0]), `${op.method} ${op.template}: tag ${op.operation.tags[0]}`);
  }
});
