// Runs DOSBox-X (the build in the npm package "emulators", installed by
// `npm ci` in this directory) headless over the disk images of a directory.
//
//   node dos_x.js DIR TIMEOUT_SECONDS
//
// DIR holds dosbox.conf, the images it mounts (C.IMG, and A.IMG when there
// is one) and a directory IO of files that the configuration mounts as a
// drive of its own: keys files Knn.TXT, and programs the batch runs first.
// The emulator starts with them in its own working directory; its autoexec
// runs a batch file that ends by printing KIV-BATCH-DONE. Then the images
// are read back into DIR (also when the batch did not finish in time, so
// that what the runs before a hang did can be judged) and the emulator is
// stopped. Everything the emulator printed goes to DIR/console.log as it
// comes. Exit code 0 when the batch finished, 1 otherwise.
"use strict";
const fs = require("fs");
const path = require("path");

const [dir, timeoutArg] = process.argv.slice(2);
if (!dir) {
    console.error("usage: node dos_x.js DIR [TIMEOUT_SECONDS]");
    process.exit(2);
}
const timeoutMs = 1000 * Number(timeoutArg || 120);
const done = "KIV-BATCH-DONE";

let dist;
try {
    dist = path.dirname(require.resolve("emulators"));
} catch (e) {
    console.error("dos_x.js: the npm package emulators is missing: run `npm ci` in " + __dirname);
    process.exit(1);
}
require("emulators");
const emulators = globalThis.emulators;
emulators.pathPrefix = dist + "/";

// A fresh copy: a Buffer can be a view into a larger pool, all of which
// would otherwise be written.
const contents = (file) => new Uint8Array(fs.readFileSync(path.join(dir, file)));
const images = ["C.IMG", "A.IMG"].filter((f) => fs.existsSync(path.join(dir, f)));

(async () => {
    const files = [{ path: ".jsdos/dosbox.conf", contents: contents("dosbox.conf") }];
    for (const image of images) files.push({ path: image, contents: contents(image) });
    for (const f of fs.readdirSync(path.join(dir, "IO"))) files.push({ path: "IO/" + f, contents: contents("IO/" + f) });

    const log = path.join(dir, "console.log");
    fs.writeFileSync(log, "");
    // Only the end of the console is searched for the closing line. A
    // program gone astray can print without end: past 16 MB (a whole batch
    // prints some 30 KB) the batch is given up; or hang in silence: a batch
    // prints every second or so (a dot for each 32 KB written), so after
    // 20 s of nothing it is given up too, before the timeout.
    let tail = "";
    let printed = 0;
    const limit = 16 << 20, quietMs = 20000;
    let finished;
    const batchDone = new Promise((resolve) => (finished = resolve));
    let why = "the batch did not finish in " + timeoutMs / 1000 + " s";
    let quiet;
    const listen = () => {
        clearTimeout(quiet);
        quiet = setTimeout(() => {
            why = "nothing printed for " + quietMs / 1000 + " s";
            finished(false);
        }, quietMs);
    };
    const ci = await emulators.dosboxXNode(files);
    listen();
    ci.events().onStdout((text) => {
        if (printed > limit) return;
        listen();
        printed += text.length;
        fs.appendFileSync(log, text);
        tail = (tail + text).slice(-(done.length + text.length));
        if (tail.includes(done)) finished(true);
        if (printed > limit) {
            why = "the console passed " + (limit >> 20) + " MB";
            finished(false);
        }
    });
    ci.events().onMessage((type, ...args) => fs.appendFileSync(log, "\n[" + type + "] " + args.join(" ") + "\n"));
    const timer = setTimeout(() => finished(false), timeoutMs);
    const ok = await batchDone;
    clearTimeout(timer);
    clearTimeout(quiet);

    for (const image of images) fs.writeFileSync(path.join(dir, image), await ci.fsReadFile(image));
    await ci.exit();
    if (!ok) console.error("dos_x.js: " + why);
    process.exit(ok ? 0 : 1);
})().catch((e) => {
    console.error("dos_x.js: " + (e && e.stack ? e.stack : e));
    process.exit(1);
});
