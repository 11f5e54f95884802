// Times the page beside the native program, side by side on one machine:
// one dump in the page (the module compiled once, a fresh instance a run),
// the time from a file chosen to its report shown, and the native program's
// whole run (start to exit, by hyperfine), each the median of many.
//   NODE_PATH=build/linux/tests/web-driver/node_modules \
//     node bench/page.js build/web/savedump.html build/linux/savedump examples/savedata
// The driver is the one the page's tests install (ctest --preset linux -R '^web-').
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { pathToFileURL } = require("node:url");
const { launchChromium } = require("../tests/web/chromium.js");

const [pagePath, program, save] = process.argv.slice(2).map((argument) => argument && path.resolve(argument));
if (!save) {
  console.error("usage: node bench/page.js PAGE PROGRAM SAVEDATA");
  process.exit(2);
}
const kRuns = 200;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(3)} ms`;

async function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "savedump-bench-"));
  const browser = await launchChromium(process.env.SAVEDUMP_CHROMIUM || "/usr/bin/chromium", path.join(scratch, "profile"));
  try {
    const page = await browser.newPage();
    const opened = Date.now();
    await page.goto(pathToFileURL(path.resolve(pagePath)).href);
    const loaded = Date.now() - opened;
    const bytes = fs.readFileSync(save).toString("base64");
    const inPage = await page.evaluate(
      async (encoded, runs) => {
        const input = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
        let start = performance.now();
        await window.savedump(input); // the first waits for the module's compilation too
        const first = performance.now() - start;
        const times = [];
        for (let i = 0; i < runs; ++i) {
          start = performance.now();
          const run = await window.savedump(input);
          times.push(performance.now() - start);
          if (run.status !== 0) throw new Error(run.error);
        }
        return { first, times };
      },
      bytes,
      kRuns,
    );

    // Chosen to shown: from the file input's change to the report's text.
    const shown = [];
    const input = await page.$("#pick");
    for (let i = 0; i < 20; ++i) {
      await page.evaluate(() => {
        document.getElementById("report").textContent = "";
        window.benchShown = new Promise((resolve) => {
          let chosen = 0;
          document.getElementById("pick").addEventListener("change", () => (chosen = performance.now()), {
            capture: true,
            once: true,
          });
          new MutationObserver((changes, observer) => {
            if (document.getElementById("report").textContent) {
              observer.disconnect();
              resolve(performance.now() - chosen);
            }
          }).observe(document.getElementById("report"), { childList: true, characterData: true, subtree: true });
        });
      });
      await input.uploadFile(save);
      shown.push(await page.evaluate(() => window.benchShown));
    }

    // The native program's whole run, from start to exit, as hyperfine
    // times it (no shell between); Node.js's own spawn would add the
    // copying of this large process to every run.
    const folder = fs.mkdtempSync(path.join(scratch, "run-"));
    fs.copyFileSync(save, path.join(folder, "savedata"));
    const timings = path.join(scratch, "native.json");
    const timed = spawnSync("hyperfine", ["-N", "--warmup", "20", "--runs", String(kRuns), "--export-json", timings, program], {
      cwd: folder,
      stdio: ["ignore", "ignore", "inherit"],
    });
    if (timed.status !== 0) throw new Error("hyperfine failed (scripts/install-deps.sh bench installs it)");
    const native = JSON.parse(fs.readFileSync(timings)).results[0].times.map((seconds) => seconds * 1000);

    const pageRun = median(inPage.times);
    const nativeRun = median(native);
    console.log(`page file: ${fs.statSync(pagePath).size} bytes`);
    console.log(`page opened (until its load event): ${loaded} ms; the first run, its compilation included: ${ms(inPage.first)}`);
    console.log(`one dump in the page, median of ${kRuns}: ${ms(pageRun)}`);
    console.log(`the native program's whole run, median of ${kRuns}: ${ms(nativeRun)}`);
    console.log(`ratio: ${(pageRun / nativeRun).toFixed(2)}x`);
    console.log(`file chosen to report shown, median of ${shown.length}: ${ms(median(shown))}`);
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
