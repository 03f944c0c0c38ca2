// The page around the intro: it fetches the module, starts the machine (zyk-intro.js and its
// .wasm), and is the machine's host: the canvas, the sound and the keys. The machine calls in
// through the one object ZykPage (platform/web/page.cpp), the keys go out through web_key.
//
// The address may ask for what the tests and the benchmark need: "unpaced" (as fast as it
// can, as zyk-intro --headless), "escape=SECONDS" (Escape held from that simulated time on, as
// --escape-after), "record" (hashes of the sound and of the final frame, and with "frame=N" of
// the Nth retrace's frame, in ZykPage.result).
"use strict";

const ZykPage = (() => {
    const kRateHz = 48000;
    // Where the sound would run dry, it starts again this far ahead of the audio clock.
    const kRestartAhead = 0.03;
    const params = new URLSearchParams(location.search);
    const options = {
        unpaced: params.has("unpaced"),
        escapeSeconds: params.has("escape") ? Number(params.get("escape")) : -1,
        captureRetrace: Number(params.get("frame") || 0),
        record: params.has("record"),
    };
    const result = { state: "loading", end: null, pcmSha256: null, frames: {}, waitingForKey: false, keysTaken: 0, soundGaps: 0,
                     paused: false, volumePercent: 100, machineSeconds: 0 };

    const screen = document.getElementById("screen");
    const canvas = document.getElementById("monitor");
    const status = document.getElementById("status");
    const launcherLine = document.getElementById("launcher");
    const startAgain = document.getElementById("start-again");
    const context2d = canvas.getContext("2d");
    let image = null;
    let audio = null;
    let volume = null;  // the gain every sound goes through: the launcher's volume
    let audioOffset = null;  // audio clock to host clock, fixed when the sound starts
    let nextStart = 0;
    let keysSeen = false;
    const recording = options.record ? [] : null;
    const hashes = [];

    const say = text => { status.textContent = text; };

    // A 4:3 monitor: each of the machine's pixels a whole number of screen pixels wide, rows
    // drawn nearest-neighbour.
    function fit() {
        if (!image) return;
        const ratio = window.devicePixelRatio || 1;
        const full = document.fullscreenElement === screen;
        const roomWidth = (full ? screen.clientWidth : window.innerWidth - 16) * ratio;
        const roomHeight = (full ? screen.clientHeight : window.innerHeight - 134) * ratio;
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

    // Browsers let a page play sound only after a key or a click.
    function startSound() {
        if (audio || options.unpaced) return;  // unpaced, the sound would only race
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

    function waitingForKey(waiting) {
        result.waitingForKey = waiting;
        if (waiting) result.state = "running";
        else result.keysTaken++;
        result.lastKeyMs = performance.now();
        if (waiting && !keysSeen) {
            say("Answer the questions with the keys. The sound starts with your first key: browsers allow sound only after one.");
        } else if (!waiting && audio) {
            say("Sound on. Escape ends the show.");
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
        Promise.all(hashes).then(() => { result.state = "ended"; });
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

    function key(e, down) {
        if (down && e.altKey && (e.code === "Enter" || e.code === "NumpadEnter")) {
            toggleFullScreen();  // as in the native launcher: the machine sees only the Alt around it
            e.preventDefault();
            return;
        }
        if (browsersKey(e)) return;
        e.preventDefault();
        if (down && !keysSeen) {
            keysSeen = true;
            startSound();
        }
        if (!window.Module || !Module.calledRun || result.end) return;
        const text = [...e.key].length === 1 ? e.key : "";
        // AltGr, which browsers may report as Ctrl and Alt together, types characters.
        const altGr = e.getModifierState && e.getModifierState("AltGraph");
        Module.ccall("web_key", null, ["string", "string", "number", "number", "number", "number"],
                     [e.code, text, e.shiftKey, e.ctrlKey && !altGr, e.altKey && !altGr, down]);
    }

    function start() {
        if (typeof WebAssembly !== "object" || !(window.AudioContext || window.webkitAudioContext)) {
            failed("This browser cannot run the intro: it needs WebAssembly and Web Audio, which it does not have.");
            return;
        }
        addEventListener("keydown", e => key(e, 1));
        addEventListener("keyup", e => key(e, 0));
        addEventListener("resize", fit);
        document.addEventListener("fullscreenchange", fit);
        document.getElementById("full-screen").addEventListener("click", toggleFullScreen);
        startAgain.addEventListener("click", () => location.reload());
        // Without the module the intro says so itself, on its own screen.
        fetch("dd-zyk.zyk")
            .then(response => (response.ok ? response.arrayBuffer() : null), () => null)
            .then(module => {
                window.Module = {
                    preRun: [() => {
                        FS.mkdir("/dos");
                        if (module) FS.writeFile("/dos/dd-zyk.zyk", new Uint8Array(module));
                    }],
                    onAbort: what => failed("The machine stopped: " + what),
                };
                const script = document.createElement("script");
                script.src = "zyk-intro.js";
                script.onerror = () => failed("The intro's program, zyk-intro.js, could not be loaded.");
                document.body.appendChild(script);
            });
    }

    start();
    return { options, result, hostSeconds, frame, sound, waitingForKey, launcher, paused, machineTime, ended };
})();
