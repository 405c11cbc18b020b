// Reads package URLs and SPDX licence expressions with the libraries their maintainers keep:
// packageurl-js and spdx-expression-parse, from the folder of pinned npm packages
// (tests/fixtures/npm-pinned.py).
//
//   node read-names.js NODE_MODULES < {"purls": [...], "expressions": [...]}
//
// Writes {"purls": {PURL: PARTS or {"error": ...}}, "expressions": {EXPRESSION: {"licenses":
// [...], "exceptions": [...]} or {"error": ..., "unlisted": ...}}}: a package URL's parts as the
// library parses them, and the licence and exception identifiers of an expression the library
// accepts. Where the library refuses an expression at an identifier on neither of its SPDX
// lists, "unlisted" names it: {"identifier": ..., "kind": "licence" or "exception"}.
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const { PackageURL } = require(path.resolve(modules, 'packageurl-js'));
const parseExpression = require(path.resolve(modules, 'spdx-expression-parse'));

function leaves(node, found) {
  if (node.conjunction) {
    leaves(node.left, found);
    leaves(node.right, found);
  } else {
    found.licenses.push(node.license);
    if (node.exception) found.exceptions.push(node.exception);
  }
  return found;
}

function reading(read) {
  try {
    return read();
  } catch (error) {
    return { error: String(error.message || error) };
  }
}

const asked = JSON.parse(fs.readFileSync(0, 'utf8'));
const answer = { purls: {}, expressions: {} };
for (const purl of asked.purls || []) {
  answer.purls[purl] = reading(() => {
    const parsed = PackageURL.fromString(purl);
    return {
      type: parsed.type,
      namespace: parsed.namespace,
      name: parsed.name,
      version: parsed.version,
      qualifiers: parsed.qualifiers || {},
      subpath: parsed.subpath,
    };
  });
}
// spdx-expression-parse's scanner takes an identifier only from its lists; at any other it
// stops with "Unexpected `N` at offset 8". The identifier there is the one it does not list,
// an exception when it follows WITH.
function unlisted(expression, message) {
  const stopped = /^Unexpected `.` at offset (\d+)$/.exec(message);
  if (!stopped) return undefined;
  const offset = Number(stopped[1]);
  const identifier = /^[A-Za-z0-9.-]+/.exec(expression.slice(offset));
  if (!identifier) return undefined;
  const afterWith = /(^|[ (])WITH +$/i.test(expression.slice(0, offset));
  return { identifier: identifier[0], kind: afterWith ? 'exception' : 'licence' };
}

for (const expression of asked.expressions || []) {
  const read = reading(
    () => leaves(parseExpression(expression), { licenses: [], exceptions: [] }));
  if (read.error) {
    const found = unlisted(expression, read.error);
    if (found) read.unlisted = found;
  }
  answer.expressions[expression] = read;
}
process.stdout.write(JSON.stringify(answer));
