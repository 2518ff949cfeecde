// SPDX-License-Identifier: MIT
// The concrete requests an OpenAPI path template stands for: every path parameter takes each value of
// its enum, or its minimum and maximum, or its example (the parameter's or its schema's). Enough to hit
// each alternative a route's expression spells out, and each end of a numeric range.
import fs from 'node:fs';
import yaml from 'js-yaml';

export function loadApi(file) {
  return yaml.load(fs.readFileSync(file, 'utf8'));
}

// Follows a local "#/..." reference.
export function resolve(api, node) {
  while (node && node.$ref) {
    const parts = node.$ref.replace(/^#\//, '').split('/').map((p) => p.replace(/~1/g, '/').replace(/~0/g, '~'));
    node = parts.reduce((n, p) => n[p], api);
  }
  return node;
}

export const METHODS = ['get', 'post'];

function parameterValues(api, param) {
  const schema = resolve(api, param.schema) || {};
  if (Array.isArray(schema.enum)) return schema.enum.map(String);
  const values = new Set();
  if (schema.minimum !== undefined) values.add(String(schema.minimum));
  if (schema.maximum !== undefined) values.add(String(schema.maximum));
  if (param.example !== undefined) values.add(String(param.example));
  if (schema.example !== undefined) values.add(String(schema.example));
  if (values.size === 0) throw new Error(`path parameter ${param.name} has no enum, range or example`);
  return [...values];
}

// Path parameters of an operation: those of the path item, overridden by the operation's own.
export function pathParameters(api, pathItem, operation) {
  const byName = new Map();
  for (const p of [...(pathItem.parameters || []), ...(operation.parameters || [])]) {
    const param = resolve(api, p);
    if (param.in === 'path') byName.set(param.name, param);
  }
  return byName;
}

// Every concrete path of one documented operation.
export function concretePaths(api, template, pathItem, operation) {
  const params = pathParameters(api, pathItem, operation);
  let paths = [template];
  for (const name of template.match(/\{[^}]+\}/g) || []) {
    const param = params.get(name.slice(1, -1));
    if (!param) throw new Error(`${template}: ${name} is not declared`);
    const values = parameterValues(api, param);
    paths = paths.flatMap((p) => values.map((v) => p.replace(name, v)));
  }
  return paths;
}

// Each documented operation: { method, template, operation, paths }.
export function operations(api) {
  const out = [];
  for (const [template, item] of Object.entries(api.paths))
    for (const method of METHODS)
      if (item[method]) out.push({ method: method.toUpperCase(), template, operation: item[method], paths: concretePaths(api, template, item, item[method]) });
  return out;
}
