// Runs a points script under node with the given globals and prints the globals it left,
// as JSON: {"ok": bool, "values": {...}}.
'use strict';
const vm = require('vm');
let input = '';
process.stdin.on('data', (d) => { input += d; });
process.stdin.on('end', () => {
  const job = JSON.parse(input);
  const context = vm.createContext(Object.assign({}, job.globals));
  const out = { ok: true, values: {} };
  try {
    vm.runInContext(job.script, context, { timeout: 5000 });
  } catch (e) {
    out.ok = false;
    out.error = String(e);
  }
  for (const name of job.read) {
    const v = context[name];
    out.values[name] = v === undefined ? null : JSON.parse(JSON.stringify(v, (k, x) => (x === undefined ? null : x)));
  }
  process.stdout.write(JSON.stringify(out));
});
