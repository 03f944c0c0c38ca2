// One of the page's programs (zyk-intro-simd.js and .wasm by default, as browsers with
// WebAssembly SIMD run; zyk-intro for the one without), unpaced, in node instead of a browser: a
// stand-in for page.js that types the keys as the menu asks for them and says how the run
// ended. For page_instructions.py, which counts the instructions it takes under valgrind.
//
//     node node_page.cjs WEB_DIR KEYS ESCAPE_SECONDS [PROGRAM]
//
// The wall clock is a count of its readings, so that the page yields to the event loop and
// shows its pictures at the same moments in every run.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [webDir, keys, escapeSeconds, program = "zyk-intro-simd"] = process.argv.slice(2);
let readings = 0;
// Defined, not assigned: Node.js 18 (Debian's) keeps `now` read-only on Performance's
// prototype, and an own property of the object shadows it in every version.
Object.defineProperty(performance, "now", { value: () => (readings += 0.005), configurable: true, writable: true });

let next = 0;
let machine = null;
const codeOf = c => (/[0-9]/.test(c) ? "Digit" + c : "Key" + c.toUpperCase());
globalThis.ZykPage = {
    options: { unpaced: true, escapeSeconds: Number(escapeSeconds), captureRetrace: 0, record: false, analog: true },
    hostSeconds: () => performance.now() / 1000,
    frame() {},
    showStarted() {},
    sound() {},
    launcher() {},
    paused() {},
    machineTime() {},
    waitingForKey(waiting) {
        if (!waiting || next >= keys.length) return;
        const key = keys[next++];
        // As a browser would, the key comes in a task of its own, after the machine waits.
        setTimeout(() => {
            for (const down of [1, 0]) {
                machine.ccall("web_key", null, ["string", "string", "number", "number", "number", "number"],
                             [codeOf(key), key, 0, 0, 0, down]);
            }
        }, 0);
    },
    ended(reason, message, screen, returnCode) {
        console.log(JSON.stringify({ reason, message, returnCode }));
        // The page's message channel would keep node waiting.
        setTimeout(() => process.exit(reason === "dos-terminate" ? 0 : 1), 0);
    },
};

const song = fs.readFileSync(path.join(webDir, "dd-zyk.zyk"));
// The page's glue expects to be a script of the page, its names global.
vm.runInThisContext(fs.readFileSync(path.join(webDir, program + ".js"), "utf8"));
createZykIntro({
    wasmBinary: fs.readFileSync(path.join(webDir, program + ".wasm")),
    noInitialRun: true,
    preRun: [self => {
        self.FS.mkdir("/dos");
        self.FS.writeFile("/dos/dd-zyk.zyk", song);
    }],
    onAbort: what => {
        console.log(JSON.stringify({ reason: "abort", message: String(what) }));
        process.exit(1);
    },
}).then(instance => {
    machine = instance;
    instance.callMain([]);
});
