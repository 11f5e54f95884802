// The page in a real browser (Debian's Chromium, headless), against the
// Linux program of the same tree: run by ctest (tests/CMakeLists.txt), which
// sets the environment below.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { pathToFileURL } = require("node:url");
const { launchChromium } = require("./chromium.js");
const support = require("./support.js");

const { setting } = support;
const pagePath = setting("SAVEDUMP_PAGE");
const program = setting("SAVEDUMP_PROGRAM");
const sourceDir = setting("SAVEDUMP_SOURCE_DIR");
const output = setting("SAVEDUMP_TEST_OUTPUT");
const pageUrl = pathToFileURL(pagePath).href;
const example = path.join(sourceDir, "examples", "savedata");
const exampleReport = fs.readFileSync(path.join(sourceDir, "examples", "save.txt"));

let scratch; // this run's own folder: the saves, the browser's profile, the runs
let browser;
let page;
const requests = []; // every request the page made
const complaints = []; // the page's uncaught errors and console errors

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "savedump-page-"));
  fs.mkdirSync(output, { recursive: true });
  execFileSync(setting("SAVEDUMP_WRITE_SAVES"), [path.join(scratch, "saves")]);
  browser = await launchChromium(setting("SAVEDUMP_CHROMIUM"), path.join(scratch, "profile"));
  page = await browser.newPage();
  page.on("request", (request) => requests.push(request.url()));
  page.on("pageerror", (error) => complaints.push(`uncaught: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") complaints.push(`console: ${message.text()}`);
  });
  await page.goto(pageUrl);
});

after(async () => {
  if (browser) await browser.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const runProgram = (bytes) => support.runProgram(program, scratch, bytes);
const runPage = (inputs) => support.runPage((fn, arg) => page.evaluate(fn, arg), inputs);

const shownReport = () => page.$eval("#report", (element) => element.textContent);
async function pick(file) {
  const input = await page.$("#pick");
  // What the last file left is cleared first, so that the wait below sees
  // only what this one does.
  await page.evaluate(() => {
    document.getElementById("result").hidden = true;
    document.getElementById("note").textContent = "";
  });
  await input.uploadFile(file);
  await page.waitForFunction(
    () => !document.getElementById("result").hidden || document.getElementById("note").textContent.includes("MiB"),
  );
}

test("the example picked through the page shows its report and saves it byte for byte", async () => {
  // The line on the browsers the page needs is for those that can't run it.
  assert.equal(await page.$eval("#needs", (element) => element.hidden), true);
  await pick(example);
  assert.equal(await shownReport(), exampleReport.toString("latin1"));
  assert.equal(await page.$eval("#failure", (element) => element.hidden), true);

  const downloads = path.join(scratch, "downloads");
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  const finished = new Promise((resolve) => {
    session.on("Browser.downloadProgress", (event) => {
      if (event.state !== "inProgress") resolve(event.state);
    });
  });
  await page.click("#save");
  assert.equal(await finished, "completed");
  assert.deepEqual(fs.readFileSync(path.join(downloads, "save.txt")), exampleReport);
});

test("every save of the shared table gives what the Linux program gives", async () => {
  const folder = path.join(scratch, "saves", "table");
  const names = fs.readdirSync(folder).sort();
  assert.ok(names.length >= 20, `only ${names.length} saves were written`);
  const inputs = [null, fs.readFileSync(example), ...names.map((name) => fs.readFileSync(path.join(folder, name)))];
  const labels = ["no savedata", "the example", ...names];
  // All at once, so that overlapping runs are tried too.
  const fromPage = await runPage(inputs);
  inputs.forEach((bytes, index) => {
    assert.deepEqual(fromPage[index], runProgram(bytes), labels[index]);
  });
  // The table holds failures of both kinds and some successes.
  const statuses = new Set(fromPage.map((run) => run.status));
  assert.deepEqual([...statuses].sort(), [0, 1]);
});

test("a failure shows its error line with the readme's advice, and a second file replaces it", async () => {
  const table = path.join(scratch, "saves", "table");
  await pick(path.join(table, "corrupt-blocks.savedata"));
  assert.equal(await page.$eval("#error-line", (element) => element.textContent), "Error: data error");
  const readme = fs.readFileSync(path.join(sourceDir, "packaging", "README-windows.txt"), "utf8");
  const advice = await page.$eval("#advice", (element) => element.textContent);
  assert.match(advice, /^savedata is not a whole save: /);
  assert.ok(readme.replace(/\s+/g, " ").includes(advice), `advice not the readme's: ${advice}`);
  assert.equal(await page.$eval("#report-part", (element) => element.hidden), true);

  // A record that ends early: the lines read before it, and its advice.
  await pick(path.join(table, "record-cut-to-93.savedata"));
  assert.match(await page.$eval("#error-line", (element) => element.textContent), /^Error: ArrayBoundsError /);
  // The readme's 'As for "data error".' is said in the words it points at.
  assert.match(
    await page.$eval("#advice", (element) => element.textContent),
    /^The save's contents end too early.* Let the game save again, or use a backup of the save\.$/,
  );
  assert.equal((await shownReport()).split("\r\n").length - 1, 33);

  await pick(example);
  assert.equal(await page.$eval("#failure", (element) => element.hidden), true);
  assert.equal(await shownReport(), exampleReport.toString("latin1"));
});

test("each of the program's own error messages gets its readme's advice, in each language", async () => {
  const { own } = JSON.parse(fs.readFileSync(path.join(sourceDir, "packaging", "texts", "error-lines.json"), "utf8"));
  const readmes = {
    en: fs.readFileSync(path.join(sourceDir, "packaging", "README-windows.txt"), "utf8").replace(/\s+/g, " "),
    // Japanese runs on across a line's end: no space stands for it.
    ja: fs.readFileSync(path.join(sourceDir, "packaging", "README-windows-ja.txt"), "utf8").replace(/\s+/g, ""),
  };
  const given = await page.$eval("#savedump-texts", (element) => JSON.parse(element.textContent));
  for (const [language, readme] of Object.entries(readmes)) {
    for (const [key, messages] of Object.entries(own)) {
      for (const message of messages) {
        const start = message.replace(/ \.\.\.$/, "");
        const pair = given[language].advice.find(([candidate]) => candidate === start);
        assert.ok(pair, `${language}: no advice for "Error: ${message}" (${key})`);
        const advice = language === "ja" ? pair[1].replace(/\s+/g, "") : pair[1];
        assert.ok(readme.includes(advice), `${language}: the advice for "Error: ${message}" is not the readme's: ${pair[1]}`);
        // The readme lists the message itself above it.
        assert.ok(readme.includes(language === "ja" ? `Error:${start.replace(/\s+/g, "")}` : `Error: ${start}`), `${language}: the readme does not list "Error: ${message}"`);
      }
    }
  }
});

test("a file taken while the one before still runs is the one that stays", async () => {
  // The first file's run held back until the second's is shown.
  await page.evaluate(() => {
    const run = window.savedump;
    let calls = 0;
    window.firstRunDone = new Promise((resolve) => {
      window.savedump = async (bytes) => {
        const result = await run(bytes);
        if (++calls === 1) {
          await new Promise((wait) => setTimeout(wait, 500));
          resolve();
        }
        return result;
      };
    });
    window.restoreRun = () => (window.savedump = run);
  });
  const input = await page.$("#pick");
  await input.uploadFile(path.join(scratch, "saves", "table", "corrupt-blocks.savedata"));
  await input.uploadFile(example);
  await page.evaluate(() => window.firstRunDone.then(() => new Promise((resolve) => setTimeout(resolve, 50))));
  await page.evaluate(() => window.restoreRun());
  assert.equal(await page.$eval("#failure", (element) => element.hidden), true);
  assert.equal(await shownReport(), exampleReport.toString("latin1"));
});

test("memory the page can't have gives the program's own line", async () => {
  const [run] = await runPage([fs.readFileSync(path.join(scratch, "saves", "unpacks-past-the-page.savedata"))]);
  assert.deepEqual(run, { status: 1, report: null, error: "Error: Out of memory\r\n" });
});

test("a trap of the WebAssembly machine resolves with status 1 and its own line", async () => {
  // Every function of the module's table taken away as it is made: the
  // program's first call through the table (its system's, say) traps.
  const run = await page.evaluate(async () => {
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = async (...parameters) => {
      const made = await instantiate(...parameters);
      const instance = made instanceof WebAssembly.Instance ? made : made.instance;
      for (const value of Object.values(instance.exports)) {
        if (value instanceof WebAssembly.Table) for (let i = 0; i < value.length; ++i) value.set(i, null);
      }
      return made;
    };
    try {
      const result = await window.savedump(null);
      return { status: result.status, report: result.report, error: result.error };
    } finally {
      WebAssembly.instantiate = instantiate;
    }
  });
  assert.equal(run.status, 1);
  assert.equal(run.report, null);
  assert.match(run.error, /^Error: The browser stopped savedump: .+\r\n$/);
  // The next run is whole again.
  const [next] = await runPage([fs.readFileSync(example)]);
  assert.equal(next.report, exampleReport.toString("base64"));
});

test("window.savedump resolves for any argument, and its limit is its own", async () => {
  const runs = await page.evaluate(async (largest) => {
    const detached = new ArrayBuffer(8);
    const viewOfDetached = new Uint8Array(detached);
    structuredClone(detached, { transfer: [detached] });
    const odd = [-1, 2 ** 40, {}, "savedata", undefined, [1, 2, 3], detached, viewOfDetached];
    const results = [];
    for (const value of odd) {
      try {
        const run = await window.savedump(value);
        results.push({ status: run.status, report: run.report, error: run.error });
      } catch (thrown) {
        results.push({ threw: String(thrown) });
      }
    }
    const over = await window.savedump(new Uint8Array(largest + 1));
    results.push({ status: over.status, report: over.report, error: over.error });
    return results;
  }, 64 * 1024 * 1024);
  const over = runs.pop();
  for (const run of runs) {
    assert.deepEqual(run, {
      status: 1,
      report: null,
      error:
        "Error: savedump takes a save's bytes (a Uint8Array, another view of an ArrayBuffer, or the buffer) or null\r\n",
    });
  }
  assert.deepEqual(over, {
    status: 1,
    report: null,
    error: "Error: savedata is 67108865 bytes: the page reads files of up to 64 MiB\r\n",
  });
  // The same bytes as any view, or as the buffer itself, are the same save.
  const views = await page.evaluate(async (encoded) => {
    const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
    const padded = new Uint8Array(bytes.length + 2);
    padded.set(bytes, 1);
    const runs = await Promise.all([
      window.savedump(bytes.buffer),
      window.savedump(new DataView(padded.buffer, 1, bytes.length)),
      window.savedump(new Int8Array(padded.buffer, 1, bytes.length)),
    ]);
    return runs.map((run) => run.status === 0 && new TextDecoder().decode(run.report));
  }, fs.readFileSync(example).toString("base64"));
  assert.deepEqual(views, Array(3).fill(exampleReport.toString("latin1")));
});

test("hundreds of runs at once give what the same runs give one by one", async () => {
  const folder = path.join(scratch, "saves", "table");
  const saves = [null, fs.readFileSync(example), ...fs.readdirSync(folder).sort().map((name) => fs.readFileSync(path.join(folder, name)))];
  const alone = saves.map(runProgram);
  for (const count of [200, 500]) {
    const inputs = Array.from({ length: count }, (_, index) => saves[index % saves.length]);
    const together = await runPage(inputs);
    together.forEach((run, index) => assert.deepEqual(run, alone[index % saves.length], `${count} at once, run ${index}`));
  }
});

test("a file too large for the page is refused before any run", async () => {
  const large = path.join(scratch, "savedata");
  fs.writeFileSync(large, "");
  fs.truncateSync(large, 65 * 1024 * 1024);
  await pick(large);
  assert.match(await page.$eval("#note", (element) => element.textContent), /is 65\.0 MiB: this page reads files of up to 64 MiB/);
  assert.equal(await page.$eval("#result", (element) => element.hidden), true);
});

test("the page says which file it has, and what a failure left", async () => {
  const table = path.join(scratch, "saves", "table");
  await pick(path.join(table, "record-cut-to-0.savedata"));
  const seen = () =>
    page.evaluate(() => {
      const shownAt = (id) => {
        const element = document.getElementById(id);
        return element.offsetParent !== null && element.getClientRects().length > 0;
      };
      return {
        chosen: document.getElementById("chosen").textContent,
        heading: document.getElementById("result-heading").textContent,
        what: document.getElementById("report-what").textContent,
        box: shownAt("report"),
        save: shownAt("save"),
      };
    });
  // An empty report: no empty box, and no button to save nothing.
  assert.deepEqual(await seen(), {
    chosen: "Chosen: record-cut-to-0.savedata",
    heading: "savedump could not finish the report of record-cut-to-0.savedata",
    what: "save.txt is empty: the error came before its first line.",
    box: false,
    save: false,
  });
  await pick(path.join(table, "corrupt-blocks.savedata"));
  assert.equal((await seen()).heading, "savedump could not finish the report of corrupt-blocks.savedata");
  await pick(example);
  assert.deepEqual(await seen(), {
    chosen: "Chosen: savedata",
    heading: "The report of savedata",
    what: "save.txt, as savedump wrote it:",
    box: true,
    save: true,
  });
});

test("the report at a glance shows what the program wrote, each value in its cell", async () => {
  const table = path.join(scratch, "saves", "table");
  // Each heading and field as [its name, the report's label beside it].
  const glance = () =>
    page.evaluate(() => {
      const named = (element) => [element.querySelector(".name").textContent, element.querySelector(".label").textContent];
      return {
        columns: Array.from(document.querySelectorAll("#modes thead th"), (th, index) => (index === 0 ? th.textContent : named(th))),
        modes: Array.from(document.querySelectorAll("#modes tbody tr"), (row) => [
          row.querySelector("th").textContent,
          ...Array.from(row.querySelectorAll("td .value"), (value) => value.textContent),
        ]),
        others: Array.from(document.querySelectorAll("#others dt"), (dt) => [...named(dt), dt.nextElementSibling.textContent]),
      };
    });
  // The English names, from the language file, each with its label.
  const names = support.texts(sourceDir, "en");
  const columns = ["Mode", ...["HighScore", "Clear", "Nocontinue Clear", "NoMiss Clear", "NoBomb Clear", "BossPerfect Clear"].map(
    (term) => [names[`label.${term}`], term],
  )];
  // Beside the grid, each field that is no mode's (the tests' own layout
  // names them), by its name, with its label without the colon and the
  // blanks before it, and the text after the label in the Linux program's
  // report, or "not read" where the report stops before its line.
  const otherLabels = support.reportLabels(sourceDir).filter((label) => !/^(Easy|Normal|Panic|Extra) /.test(label));
  const others = (file) => {
    const lines = Buffer.from(runProgram(fs.readFileSync(file)).report, "base64").toString("latin1").split("\r\n");
    return otherLabels.map((label) => {
      const line = lines.find((candidate) => candidate.startsWith(label));
      const term = label.replace(/[\s:]+$/, "");
      return [names[`label.${term}`], term, line === undefined ? "not read" : line.slice(label.length).trimStart()];
    });
  };
  const cases = [
    [
      example,
      [
        ["Easy", "98765432", "12", "5", "3", "2", "8"],
        ["Normal", "54321000", "7", "2", "1", "0", "4"],
        ["Panic", "1234567890", "2", "1", "0", "0", "1"],
        ["Extra", "0", "0", "0", "0", "0", "0"],
      ],
    ],
    [
      path.join(table, "all-zeros.savedata"),
      ["Easy", "Normal", "Panic", "Extra"].map((mode) => [mode, "0", "0", "0", "0", "0", "0"]),
    ],
    [
      path.join(table, "all-ones.savedata"),
      ["Easy", "Normal", "Panic", "Extra"].map((mode) => [mode, "-1", "-1", "255", "255", "255", "255"]),
    ],
    // Cut inside the four bytes after the special clears: the play time and
    // the star breaks were never read.
    [
      path.join(table, "record-cut-to-93.savedata"),
      ["Easy", "Normal", "Panic", "Extra"].map((mode) => [mode, "0", "0", "0", "0", "0", "0"]),
    ],
  ];
  for (const [file, modes] of cases) {
    await pick(file);
    assert.deepEqual(await glance(), { columns, modes, others: others(file) }, path.basename(file));
  }
});

test("the page is readable at 360 and 1280 pixels, light and dark", async () => {
  await pick(example);
  for (const width of [360, 1280]) {
    for (const scheme of ["light", "dark"]) {
      await page.setViewport({ width, height: 900 });
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      // Nothing wider than the window: the report scrolls in its own box.
      const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(pageWidth <= width, `${width} px, ${scheme}: the page is ${pageWidth} px wide`);
      await page.screenshot({ path: path.join(output, `page-${width}-${scheme}.png`), fullPage: true });
    }
  }
});

test("a browser that can't compile the module is told which browsers the page needs", async () => {
  // As one that refuses WebAssembly under the page's policy, or has none.
  const refusing = await browser.newPage();
  try {
    await refusing.evaluateOnNewDocument(() => {
      WebAssembly.compile = () => Promise.reject(new WebAssembly.CompileError("refused"));
    });
    await refusing.goto(pageUrl);
    await refusing.waitForFunction(() => !document.getElementById("needs").hidden);
    const [run] = await refusing.evaluate(() => Promise.all([window.savedump(null)]));
    assert.deepEqual(run, { status: 1, report: null, error: "Error: The browser stopped savedump: refused\r\n" });
  } finally {
    await refusing.close();
  }
});

test("the README's picture was made from the page as it is now", () => {
  const { digestOfSources, recordedDigest } = require(path.join(sourceDir, "web", "picture.js"));
  const recorded = recordedDigest(fs.readFileSync(path.join(sourceDir, "docs", "page.png")));
  assert.equal(recorded, digestOfSources(), "docs/page.png shows another page: make it again with scripts/page-picture.sh");
});

test("About this page speaks to a player, not to a browser's maker", async () => {
  const about = await page.$eval("details", (element) => element.textContent.replace(/\s+/g, " "));
  // The page's size for a save, as the example is (105 bytes packed, 130 unpacked).
  assert.match(about, /a save of the game is about a hundred bytes/);
  for (const jargon of ["wasm-unsafe-eval", "Content-Security-Policy", "WebAssembly", "exceptions", "a few hundred bytes"]) {
    assert.ok(!about.split("savedump is under the MIT License")[0].includes(jargon), `About says "${jargon}"`);
  }
  // The browsers, as the page names them once.
  assert.ok(about.includes(await page.$eval("#browsers", (element) => element.textContent)));
});

test("the README names the browsers the page names", async () => {
  // The page is their one home; the README is held to it.
  const named = await page.$eval("#browsers", (element) => element.textContent);
  const readme = fs.readFileSync(path.join(sourceDir, "README.md"), "utf8").replace(/\s+/g, " ");
  assert.ok(readme.includes(`It needs ${named}:`), `README.md does not say "It needs ${named}:"`);
});

test("the page asks for nothing beyond itself, and nothing went wrong in it", () => {
  const elsewhere = requests.filter((url) => url !== pageUrl && !url.startsWith("blob:"));
  assert.deepEqual(elsewhere, []);
  assert.deepEqual(complaints, []);
});
