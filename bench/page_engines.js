// Times the page in each browser engine the tests use: from a file chosen
// through the page's own input (the event's time) to its report shown (the
// moment the result appears), the median of 20 in each.
//   NODE_PATH=build/linux/tests/web-driver/node_modules xvfb-run -a \
//     node bench/page_engines.js build/web/savedump.html examples/savedata
// The drivers are the ones the page's tests install (ctest --preset linux -R '^web-').
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { launch } = require("../tests/web/engines.js");

const [pagePath, save] = process.argv.slice(2).map((argument) => argument && path.resolve(argument));
if (!save) {
  console.error("usage: node bench/page_engines.js PAGE SAVEDATA");
  process.exit(2);
}
const kTimes = 20;
const engines = {
  chromium: process.env.SAVEDUMP_CHROMIUM || "/usr/bin/chromium",
  firefox: process.env.SAVEDUMP_FIREFOX || "/usr/bin/firefox-esr",
  webkit: process.env.SAVEDUMP_WEBKIT_DRIVER || "/usr/bin/WebKitWebDriver",
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function timeIn(engine, executablePath) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `savedump-bench-${engine}-`));
  const browser = await launch(engine, executablePath, path.join(scratch, "profile"));
  try {
    await browser.open(pathToFileURL(pagePath).href);
    const times = [];
    for (let time = 0; time < kTimes; ++time) {
      // Watches for the choice and for the result, then chooses.
      await browser.evaluate(() => {
        const result = document.getElementById("result");
        result.hidden = true;
        window.chosenToShown = new Promise((done) => {
          let chosen = 0;
          document.getElementById("pick").addEventListener("change", (event) => (chosen = event.timeStamp), { once: true });
          const watch = new MutationObserver(() => {
            if (!result.hidden) {
              watch.disconnect();
              done(performance.now() - chosen);
            }
          });
          watch.observe(result, { attributes: true, attributeFilter: ["hidden"] });
        });
      });
      await browser.choose("#pick", save);
      times.push(await browser.evaluate(() => window.chosenToShown));
    }
    return { version: await browser.version(), median: median(times) };
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

async function main() {
  for (const [engine, executablePath] of Object.entries(engines)) {
    const { version, median: ms } = await timeIn(engine, executablePath);
    console.log(`${engine} (${version}): chosen to shown, median of ${kTimes}: ${ms.toFixed(1)} ms`);
  }
}

main().catch((failed) => {
  console.error(failed);
  process.exit(1);
});
