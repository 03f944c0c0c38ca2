// Firefox for the web page's tests, through its WebDriver BiDi support and puppeteer-core (the
// build installs it into the build tree from the npm registry; it downloads no browser).
// bidi.py starts this with the browser's path and speaks to it in lines of JSON: each request
// {"id", "op", "args"} is answered by {"id", "value"} or {"id", "error"}, in order.
//
//     node bidi_driver.cjs FIREFOX
"use strict";
const readline = require("readline");
const puppeteer = require("puppeteer-core");

const [firefox] = process.argv.slice(2);
const answer = message => process.stdout.write(JSON.stringify(message) + "\n");

// Puppeteer's names of the keys the tests type, by the character that bidi.py sends.
const keyNames = { "\x1b": "Escape", "\r": "Enter" };

async function main() {
    const browser = await puppeteer.launch({
        browser: "firefox",
        executablePath: firefox,
        headless: true,
        extraPrefsFirefox: {
            // As Chromium's --autoplay-policy=no-user-gesture-required: the page's sound may
            // start before a gesture, which the tests make by other means.
            "media.autoplay.default": 0,
            "media.autoplay.blocking_policy": 0,
        },
    });
    let page = await browser.newPage();
    const ops = {
        open: async url => { await page.goto(url, { waitUntil: "domcontentloaded" }); },
        evaluate: async expression => {
            const value = await page.evaluate(expression);
            return value === undefined ? null : value;
        },
        // One key pressed and let go, with Alt held around it if asked.
        press: async (key, alt) => {
            if (alt) await page.keyboard.down("Alt");
            await page.keyboard.press(keyNames[key] || key);
            if (alt) await page.keyboard.up("Alt");
        },
        click: async selector => { await page.click(selector); },
        tap: async selector => { await page.tap(selector); },
        // The file input's picker answered with `path`, as the visitor's choice.
        chooseFile: async (selector, path) => { await (await page.$(selector)).uploadFile(path); },
        viewport: async (width, height, scale) => { await page.setViewport({ width, height, deviceScaleFactor: scale }); },
        // A fresh tab whose documents run `source` before their own scripts.
        freshPage: async source => {
            await page.close();
            page = await browser.newPage();
            if (source) await page.evaluateOnNewDocument(source);
        },
        close: async () => {
            await browser.close();
            process.exit(0);
        },
    };
    answer({ id: 0, value: await browser.version() });
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        const { id, op, args } = JSON.parse(line);
        try {
            answer({ id, value: await ops[op](...(args || [])) });
        } catch (e) {
            answer({ id, error: String(e && e.message || e) });
        }
    }
    await browser.close();
}

main().catch(e => {
    answer({ id: 0, error: String(e && e.message || e) });
    process.exit(1);
});
