// SPDX-License-Identifier: GPL-3.0-or-later
// Before everything else in the page's program (--extern-pre-js): under
// Node.js, where the trace runs play the page's own program, it reads its
// two files from its own folder, wherever it is started from, and a file it
// cannot read ends it at once with exit code 1 and one line.
//   node path/to/tikholes.js --trace -
if (typeof process === 'object' && process.versions && process.versions.node &&
    typeof window === 'undefined') {
  var Module = typeof Module !== 'undefined' ? Module : {};
  (function () {
    var fs = require('fs');
    var path = require('path');
    function read(name, what) {
      var file = path.join(__dirname, name);
      try {
        var bytes = fs.readFileSync(file);
        return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
      } catch (e) {
        process.stderr.write('tikholes: cannot read ' + what + ' from ' + file + ' (' +
                             (e.code || e.message) + ')\n');
        process.exit(1);
      }
    }
    Module.locateFile = function (name) { return path.join(__dirname, name); };
    Module.wasmBinary = read('tikholes.wasm', 'its program');
    Module.getPreloadedPackage = function (name) {
      return read(path.basename(name), 'its pictures');
    };
  })();
}
