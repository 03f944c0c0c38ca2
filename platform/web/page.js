// The page around the intro: it fetches the module, starts the machine (zyk-intro-simd.js and
// its .wasm, or zyk-intro.js and its .wasm in a browser without WebAssembly SIMD), and is the
// machine's host: the canvas, the sound, the keys and the touch keys. The
// machine calls in through the one object ZykPage (platform/web/page.cpp), the keys go out
// through web_key. Each run is a machine of its own (a new instance of the program), so that a
// module of the visitor's or "Start again" finds the intro as at program start.
//
// The address may give the menu's answers, "device=N&rate=R" (as zyk-intro --device and
// --rate), "module=NAME", a module beside the page instead of dd-zyk.zyk, and "analog=off", the
// devices' levels at their pins without their analog stages (as --analog off). For the tests and
// the benchmark: "unpaced" (as fast as it can, as zyk-intro --headless), "escape=SECONDS"
// (Escape held from that simulated time on, as --escape-after), "record" (hashes of the sound
// and of the final frame, and with "frame=N" of the Nth retrace's frame, in ZykPage.result).
"use strict";

const ZykPage = (() => {
    const kRateHz = 48000;
    // Where the sound would run dry, it starts again this far ahead of the audio clock.
    const kRestartAhead = 0.03;
    const kModuleName = "@ZYK_MUSIC_FILE@";
    const kLongestEscapeSeconds = 1e6;  // as zyk-intro's --escape-after
    // The smallest module with a SIMD instruction (a function returning i32x4.splat of 0): a
    // browser that validates it runs the program built with SIMD, any other the one without
    // (platform/web/CMakeLists.txt says why there are two).
    const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0,
                                       65, 0, 253, 17, 11]);
    const address = readAddress(new URLSearchParams(location.search));
    const options = address.options;
    const result = {};

    const screen = document.getElementById("screen");
    const canvas = document.getElementById("monitor");
    const status = document.getElementById("status");
    const addressLine = document.getElementById("address");
    const moduleLine = document.getElementById("module");
    const launcherLine = document.getElementById("launcher");
    const touchKeys = document.getElementById("touch-keys");
    const playButton = document.getElementById("play");
    const ownModule = document.getElementById("own-module");
    const moduleFile = document.getElementById("module-file");
    const copyLink = document.getElementById("copy-link");
    const linkLine = document.getElementById("link");
    const startAgain = document.getElementById("start-again");
    const context2d = canvas.getContext("2d");
    let image = null;
    let audio = null;
    let volume = null;  // the gain every sound goes through: the launcher's volume
    let audioOffset = null;  // audio clock to host clock, fixed when the sound starts
    let nextStart = 0;
    let keysSeen = false;
    let machine = null;  // the running instance of the program
    let module = null;  // { bytes, name, fromAddress, own } of the module the runs play
    let menuAnswered = false;  // the address's answers passed the menu's check
    let pendingPlay = null;  // resolves the wait for the one gesture that starts a run
    let touchInput = false;
    let recording = null;
    let hashes = [];

    const say = text => { status.textContent = text; };

    // The address's options, each checked: a bad value is named in one line on the page and
    // left out, never taken silently; a bad module name refuses the run, since a module from
    // anywhere but beside the page is not this page's to fetch. Names the page does not know
    // are left alone: links pick up parameters of other sites' making.
    function readAddress(params) {
        const options = { unpaced: false, record: false, escapeSeconds: -1, captureRetrace: 0, device: null, rate: null,
                          module: null, analog: true };
        const problems = [];
        let refused = null;
        const flag = name => {
            if (!params.has(name)) return false;
            if (params.get(name) === "") return true;
            problems.push(`${name}=${params.get(name)}: takes no value`);
            return false;
        };
        options.unpaced = flag("unpaced");
        options.record = flag("record");
        if (params.has("escape")) {
            const text = params.get("escape");
            const seconds = Number(text);
            if (text.trim() !== "" && seconds >= 0 && seconds <= kLongestEscapeSeconds) options.escapeSeconds = seconds;
            else problems.push(`escape=${text}: not a number of seconds from 0 to ${kLongestEscapeSeconds}`);
        }
        if (params.has("frame")) {
            const text = params.get("frame");
            if (/^[1-9][0-9]{0,8}$/.test(text)) options.captureRetrace = Number(text);
            else problems.push(`frame=${text}: not a whole number of retraces, 1 or more`);
        }
        if (params.has("analog")) {
            const text = params.get("analog");
            if (text === "on" || text === "off") options.analog = text === "on";
            else problems.push(`analog=${text}: on or off`);
        }
        if (params.has("device") !== params.has("rate")) {
            const given = params.has("device") ? "device" : "rate";
            problems.push(`${given}=${params.get(given)}: answers the menu only with ${given === "device" ? "rate" : "device"}= beside it`);
        } else if (params.has("device")) {
            options.device = params.get("device");
            options.rate = params.get("rate");
        }
        if (params.has("module")) {
            const name = params.get("module");
            // A plain file name beside the page: no folder, no other origin, nothing hidden.
            if (/^[A-Za-z0-9_-][A-Za-z0-9._-]{0,254}$/.test(name)) options.module = name;
            else refused = `module=${name}: not the name of a file beside this page (letters, digits, ".", "_" and "-", ` +
                           `not first "."), so the intro is not started.`;
        }
        return { options, problems, refused };
    }

    function showProblems() {
        addressLine.hidden = address.problems.length === 0;
        addressLine.textContent = "Left out of the address: " + address.problems.join("; ") + ".";
        result.addressProblems = address.problems.slice();
    }

    // A 4:3 monitor: each of the machine's pixels a whole number of screen pixels wide, rows
    // drawn nearest-neighbour, as large as fits beside what is under it; on a screen narrower
    // than one pixel each, as large as fits.
    function fit() {
        if (!image) return;
        const ratio = window.devicePixelRatio || 1;
        const full = document.fullscreenElement === screen;
        let below = 16;  // the lines and buttons under the screen, with their margins
        for (const child of screen.parentNode.children) {
            if (child !== screen && !child.hidden && child.tagName !== "SCRIPT") below += child.offsetHeight + 10;
        }
        const roomWidth = (full ? screen.clientWidth : document.documentElement.clientWidth) * ratio;
        const roomHeight = (full ? screen.clientHeight : window.innerHeight - below) * ratio;
        const width = image.width;
        const height = width * 3 / 4;
        let scale = Math.floor(Math.min(roomWidth / width, roomHeight / height));
        if (scale < 1) scale = Math.min(roomWidth / width, roomHeight / height);
        canvas.style.width = (width * scale / ratio) + "px";
        canvas.style.height = (height * scale / ratio) + "px";
    }

    function hex(buffer) {
        return Array.from(new Uint8Array(buffer), b => b.toString(16).padStart(2, "0")).join("");
    }

    function sha256(bytes) {
        if (!window.crypto || !crypto.subtle) return Promise.resolve(null);
        return crypto.subtle.digest("SHA-256", bytes).then(hex);
    }

    function frame(rgb, width, height, kind) {
        if (!image || image.width !== width || image.height !== height) {
            canvas.width = width;
            canvas.height = height;
            image = context2d.createImageData(width, height);
            fit();
        }
        const pixels = image.data;
        for (let i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
            pixels[j] = rgb[i];
            pixels[j + 1] = rgb[i + 1];
            pixels[j + 2] = rgb[i + 2];
            pixels[j + 3] = 255;
        }
        context2d.putImageData(image, 0, 0);
        if (recording && kind) {
            const name = kind === 1 ? "retrace" : "last";
            hashes.push(sha256(rgb.slice()).then(h => { result.frames[name] = h; }));
        }
    }

    function sound(samples) {
        if (recording) recording.push(samples.slice());
        if (!audio || audio.state !== "running") return;
        const count = samples.length / 2;
        const buffer = audio.createBuffer(2, count, kRateHz);
        const left = buffer.getChannelData(0);
        const right = buffer.getChannelData(1);
        for (let i = 0; i < count; i++) {
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
        const source = audio.createBufferSource();
        source.buffer = buffer;
        source.connect(volume);
        if (nextStart < audio.currentTime + 0.005) {
            if (nextStart > 0) result.soundGaps++;  // the machine fell behind: the sound ran dry
            nextStart = audio.currentTime + kRestartAhead;
        }
        source.start(nextStart);
        nextStart += count / kRateHz;
    }

    // The clock the machine is paced by: the audio clock once the sound runs, the page's own
    // before, joined so that it never jumps.
    function hostSeconds() {
        const wall = performance.now() / 1000;
        if (!audio || audio.state !== "running") return audioOffset === null ? wall : audio.currentTime + audioOffset;
        if (audioOffset === null) audioOffset = wall - audio.currentTime;
        return audio.currentTime + audioOffset;
    }

    const soundRuns = () => audio !== null && audio.state === "running";

    // Browsers let a page play sound only after a key, a click or a touch: this is called from
    // their handlers.
    function startSound() {
        if (options.unpaced) return;  // unpaced, the sound would only race
        if (audio) {
            if (audio.state === "suspended") audio.resume();
            return;
        }
        const Context = window.AudioContext || window.webkitAudioContext;
        try {
            audio = new Context({ sampleRate: kRateHz });
        } catch (e) {
            audio = new Context();
        }
        volume = audio.createGain();
        volume.gain.value = result.volumePercent / 100;
        volume.connect(audio.destination);
        audio.resume();
    }

    // Space, + and -, as the machine's side (page.cpp) took them: the line under the screen,
    // and the volume of what the speakers play (never of what is recorded).
    function launcher(text, volumePercent) {
        launcherLine.textContent = text;
        launcherLine.hidden = false;
        result.volumePercent = volumePercent;
        if (volume) volume.gain.value = volumePercent / 100;
    }

    // The machine stands still, and its sound with it, from its next poll after Space.
    function paused(standing) {
        result.paused = standing;
        if (!audio) return;
        if (standing) audio.suspend();
        else audio.resume();
    }

    function machineTime(seconds) {
        result.machineSeconds = seconds;
    }

    // The answers the menu offers now, from its text screen: the options listed between its
    // question and the "Select:" prompt at the bottom, as "    K. what it is".
    function menuChoices(screenText) {
        const lines = screenText.split("\n");
        let prompt = lines.length - 1;
        while (prompt >= 0 && !lines[prompt].startsWith("Select:")) prompt--;
        const choices = [];
        for (let i = prompt - 1; i >= 0; i--) {
            const choice = /^ {4}(\S)\. +(.*)$/.exec(lines[i]);
            if (!choice) break;
            choices.unshift({ label: choice[1], title: choice[2].replace(/ {2,}.*$/, "") });
        }
        return choices;
    }

    // A touch key sends what the keyboard's key sends: the same code and text through web_key.
    const kShowKeys = [
        { label: "Esc", title: "Escape: ends the show", code: "Escape", text: "" },
        { label: "Pause", title: "Space: pauses the machine and goes on again", code: "Space", text: " " },
        { label: "\u2212", title: "-: the speakers softer", code: "NumpadSubtract", text: "-" },
        { label: "+", title: "+: the speakers louder", code: "NumpadAdd", text: "+" },
    ];

    function menuKey(choice) {
        const character = choice.label;
        const code = /[0-9]/.test(character) ? "Digit" + character : "Key" + character.toUpperCase();
        return { label: character, title: character + ". " + choice.title, code, text: character,
                 shift: character !== character.toLowerCase() };
    }

    function showTouchKeys(keys) {
        result.touchKeys = keys.map(k => k.label);
        touchKeys.replaceChildren(...keys.map(k => {
            const button = document.createElement("button");
            button.type = "button";
            button.textContent = k.label;
            button.title = k.title;
            button.dataset.code = k.code;
            // Down while the finger is on it and up when it leaves, as the key would be; the
            // machine's side holds a short tap of Escape long enough for the show to see it.
            let down = false;
            const release = () => {
                if (!down) return;
                down = false;
                send(k.code, k.text, k.shift, false, false, 0);
            };
            button.addEventListener("pointerdown", e => {
                e.preventDefault();
                if (down) return;
                down = true;
                if (pendingPlay) return pendingPlay();
                keysSeen = true;
                startSound();
                send(k.code, k.text, k.shift, false, false, 1);
            });
            for (const type of ["pointerup", "pointercancel", "pointerleave"]) button.addEventListener(type, release);
            button.addEventListener("contextmenu", e => e.preventDefault());
            return button;
        }));
        touchKeys.hidden = !touchInput || keys.length === 0;
        fit();
    }

    // Touch keys for a visitor who uses a touch screen and no keyboard: from the first touch,
    // or at once where the main pointer is a finger, until a key of a keyboard is used.
    function useTouch(on) {
        if (touchInput === on) return;
        touchInput = on;
        result.touchInput = on;
        touchKeys.hidden = !on || touchKeys.childElementCount === 0;
        fit();
    }

    function waitingForKey(waiting, screenText) {
        result.waitingForKey = waiting;
        if (waiting) {
            result.state = "running";
            showTouchKeys(menuChoices(screenText).map(menuKey));
        } else {
            result.keysTaken++;
            showTouchKeys([]);
        }
        result.lastKeyMs = performance.now();
        if (waiting && options.unpaced) {
            say("Unpaced: the machine runs as fast as it can, without sound. Answer the questions with the keys.");
        } else if (waiting && !keysSeen && touchInput) {
            say("Answer the questions with the keys under the screen. The sound starts with your first answer: browsers allow sound only after one.");
        } else if (waiting && !keysSeen) {
            say("Answer the questions with the keys. The sound starts with your first key: browsers allow sound only after one.");
        } else if (!waiting && audio) {
            say("Sound on. Escape ends the show.");
        }
    }

    // The intro's routine has served the timer: the show runs, with the menu's answers in
    // `linkQuery` and the module's title.
    function showStarted(linkQuery, title) {
        result.showRunning = true;
        result.title = title;
        moduleLine.textContent = "Playing " + (title ? "\u201c" + title + "\u201d from " : "") + module.name;
        moduleLine.hidden = false;
        if (options.unpaced) say("Unpaced: the machine runs as fast as it can, without sound. Escape ends the show.");
        else if (audio) say("Sound on. Escape ends the show.");
        showTouchKeys(kShowKeys);
        if (linkQuery) {
            const page = new URL(location.pathname, location.href);
            page.search = linkQuery + (module.fromAddress ? "&module=" + encodeURIComponent(module.name) : "") +
                          (options.analog ? "" : "&analog=off");
            result.link = page.href;
            copyLink.hidden = false;
            // A module of the visitor's own stays on their computer: the link plays the page's.
            copyLink.title = module.own ? "The link plays this page's own module: yours stays on your computer." : "";
        }
    }

    function ended(reason, message, screenText, returnCode) {
        result.end = { reason, message, returnCode, screen: screenText };
        result.runMs = performance.now() - result.lastKeyMs;  // since the last key: the show
        if (reason === "dos-terminate") {
            say("The intro has ended and handed the machine back to DOS.");
        } else {
            say("The machine stopped: " + message);
        }
        launcherLine.hidden = true;
        moduleLine.hidden = true;
        showTouchKeys([]);
        startAgain.hidden = false;
        startAgain.focus();
        if (recording) {
            const bytes = new Uint8Array(recording.reduce((n, chunk) => n + chunk.byteLength, 0));
            let at = 0;
            for (const chunk of recording) {
                bytes.set(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength), at);
                at += chunk.byteLength;
            }
            hashes.push(sha256(bytes).then(h => { result.pcmSha256 = h; }));
        }
        const run = result.run;
        Promise.all(hashes).then(() => { if (result.run === run) result.state = "ended"; });
    }

    function failed(why) {
        say(why);
        result.state = "failed";
        result.end = { reason: "failed", message: why };
    }

    function toggleFullScreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (screen.requestFullscreen) screen.requestFullscreen();
    }

    // Keys the browser keeps for itself: reload, full screen, its tools.
    function browsersKey(e) {
        return e.metaKey || e.code === "F5" || e.code === "F11" || e.code === "F12" || (e.ctrlKey && e.code === "KeyR");
    }

    // The one way a key reaches the machine, the keyboard's and the touch keys' alike.
    function send(code, text, shift, ctrl, alt, down) {
        if (!machine || result.end) return;
        machine.ccall("web_key", null, ["string", "string", "number", "number", "number", "number"],
                      [code, text, shift ? 1 : 0, ctrl ? 1 : 0, alt ? 1 : 0, down]);
    }

    function key(e, down) {
        if (down && e.altKey && (e.code === "Enter" || e.code === "NumpadEnter")) {
            toggleFullScreen();  // as in the native launcher: the machine sees only the Alt around it
            e.preventDefault();
            return;
        }
        if (browsersKey(e)) return;
        e.preventDefault();
        if (e.isTrusted) useTouch(false);
        if (down && pendingPlay) {
            pendingPlay();  // the gesture that starts the run; the machine does not see it
            return;
        }
        if (down && !keysSeen) {
            keysSeen = true;
            startSound();
        }
        const text = [...e.key].length === 1 ? e.key : "";
        // AltGr, which browsers may report as Ctrl and Alt together, types characters.
        const altGr = e.getModifierState && e.getModifierState("AltGraph");
        send(e.code, text, e.shiftKey, e.ctrlKey && !altGr, e.altKey && !altGr, down);
    }

    function loadScript(source) {
        return new Promise((resolve, reject) => {
            const script = document.createElement("script");
            script.src = source;
            script.onload = resolve;
            script.onerror = reject;
            document.body.appendChild(script);
        });
    }

    // The module beside the page; null where there is none, and the intro says so itself.
    function fetchModule(name) {
        const url = new URL(name, location.href);
        if (url.origin !== location.origin) return Promise.resolve(null);
        return fetch(url).then(response => (response.ok ? response.arrayBuffer() : null), () => null);
    }

    // Waits for the one click or key that lets the sound start.
    function gesture() {
        playButton.hidden = false;
        playButton.focus();
        say("Play starts the show: browsers allow sound only after a click or a key.");
        return new Promise(resolve => {
            pendingPlay = () => {
                pendingPlay = null;
                playButton.hidden = true;
                startSound();
                resolve();
            };
        });
    }

    function resetResult(first) {
        Object.assign(result, {
            state: "loading", end: null, pcmSha256: null, frames: {}, waitingForKey: false, keysTaken: 0, soundGaps: 0,
            paused: false, volumePercent: 100, machineSeconds: 0, showRunning: false, title: null, link: null,
            touchKeys: [], lastKeyMs: performance.now(), run: first ? 0 : result.run + 1,
        });
        recording = options.record ? [] : null;
        hashes = [];
    }

    // A run of the intro with `module` as the DOS directory's music file, on a machine of its
    // own; the one before, if any, stays where it waits for good.
    async function run() {
        if (machine) machine.zykReplaced = true;
        machine = null;
        resetResult();
        startAgain.hidden = true;
        copyLink.hidden = true;
        linkLine.hidden = true;
        moduleLine.hidden = true;
        nextStart = 0;
        if (audio && audio.state === "suspended" && keysSeen) audio.resume();
        const bytes = module.bytes;
        const thisRun = result.run;  // a later run, started while this one loads, replaces it
        const instance = await createZykIntro({
            noInitialRun: true,
            preRun: [self => {
                self.FS.mkdir("/dos");
                if (bytes) self.FS.writeFile("/dos/" + kModuleName, new Uint8Array(bytes));
            }],
            onAbort: what => failed("The machine stopped: " + what),
        });
        if (result.run !== thisRun) return;
        // Each machine is given the address's answers; the first run's check says whether
        // they stand, and later runs take them only then.
        const firstRun = result.run === 1;
        if (options.device !== null && (firstRun || menuAnswered)) {
            const why = instance.ccall("web_menu_answers", "string", ["string", "string"], [options.device, options.rate]);
            if (firstRun) {
                if (why) address.problems.push(why);
                menuAnswered = !why;
                showProblems();
            }
        }
        if (menuAnswered && !options.unpaced && !soundRuns()) await gesture();
        if (result.run !== thisRun) return;
        if (menuAnswered) {
            result.state = "running";
            say("The address answers the menu: device " + options.device + ", rate " + options.rate + ".");
        }
        machine = instance;
        instance.callMain([]);
    }

    // A module file of the visitor's: read here, never sent anywhere, it is the intro's music
    // file from the menu on, with the address's answers if it gave them.
    function playFile(file) {
        if (!file) return;
        file.arrayBuffer().then(bytes => {
            module = { bytes, name: file.name, fromAddress: false, own: true };
            return run();
        }, e => say("The file " + file.name + " could not be read: " + e.message));
    }

    function copy() {
        const done = () => { copyLink.textContent = "Link copied"; };
        const show = () => {
            linkLine.textContent = result.link;
            linkLine.hidden = false;
        };
        if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(result.link).then(done, show);
        else show();
    }

    async function start() {
        resetResult(true);
        if (typeof WebAssembly !== "object" || !(window.AudioContext || window.webkitAudioContext)) {
            failed("This browser cannot run the intro: it needs WebAssembly and Web Audio, which it does not have.");
            return;
        }
        showProblems();
        if (address.refused) {
            failed(address.refused);
            return;
        }
        addEventListener("keydown", e => key(e, 1));
        addEventListener("keyup", e => key(e, 0));
        addEventListener("resize", fit);
        addEventListener("pointerdown", e => { if (e.pointerType === "touch") useTouch(true); }, true);
        addEventListener("touchstart", () => useTouch(true), { capture: true, passive: true });
        if (matchMedia("(pointer: coarse)").matches) useTouch(true);
        document.addEventListener("fullscreenchange", fit);
        document.getElementById("full-screen").addEventListener("click", toggleFullScreen);
        playButton.addEventListener("click", () => { if (pendingPlay) pendingPlay(); });
        startAgain.addEventListener("click", () => { startSound(); run(); });
        copyLink.addEventListener("click", copy);
        ownModule.addEventListener("click", () => { startSound(); moduleFile.click(); });
        moduleFile.addEventListener("change", () => {
            playFile(moduleFile.files[0]);
            moduleFile.value = "";  // the same file again is a change too
        });
        // A file dropped anywhere on the page.
        addEventListener("dragover", e => {
            if (e.dataTransfer && [...e.dataTransfer.types].includes("Files")) e.preventDefault();
        });
        addEventListener("drop", e => {
            if (!e.dataTransfer || e.dataTransfer.files.length === 0) return;
            e.preventDefault();
            playFile(e.dataTransfer.files[0]);
        });
        const name = options.module || kModuleName;
        result.simd = WebAssembly.validate(kSimdProbe);
        const program = result.simd ? "zyk-intro-simd.js" : "zyk-intro.js";
        const [bytes] = await Promise.all([
            fetchModule(name),
            loadScript(program).catch(() => null),
        ]);
        if (typeof createZykIntro !== "function") {
            failed("The intro's program, " + program + ", could not be loaded.");
            return;
        }
        module = { bytes, name, fromAddress: options.module !== null, own: false };
        run().catch(e => failed("The machine could not start: " + e));
    }

    start();
    return { options, result, hostSeconds, frame, sound, waitingForKey, showStarted, launcher, paused, machineTime, ended };
})();
