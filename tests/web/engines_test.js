// What the page must do in every browser engine players use, one engine a
// run (SAVEDUMP_ENGINE: chromium, firefox or webkit), against the Linux
// program of the same tree: run by ctest (tests/CMakeLists.txt), which sets
// the environment below. page_test.js holds what only Chromium's own
// protocol can show (a real download, an instance made to trap, the dark
// scheme at each width).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { pathToFileURL } = require("node:url");
const { launch } = require("./engines.js");
const { setting, runProgram: runProgramIn, runPage, resultShown, wordsBroken } = require("./support.js");
const engine = setting("SAVEDUMP_ENGINE");
const pageUrl = pathToFileURL(setting("SAVEDUMP_PAGE")).href;
const program = setting("SAVEDUMP_PROGRAM");
const sourceDir = setting("SAVEDUMP_SOURCE_DIR");
const output = setting("SAVEDUMP_TEST_OUTPUT");
const example = path.join(sourceDir, "examples", "savedata");
const exampleReport = fs.readFileSync(path.join(sourceDir, "examples", "save.txt"));
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

let scratch;
let browser;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), `savedump-${engine}-`));
  fs.mkdirSync(output, { recursive: true });
  execFileSync(setting("SAVEDUMP_WRITE_SAVES"), [path.join(scratch, "saves")]);
  browser = await launch(engine, setting("SAVEDUMP_BROWSER"), path.join(scratch, "profile"));
  console.log(`# ${engine}: ${await browser.version()}`);
  await browser.open(pageUrl);
});

after(async () => {
  if (browser) await browser.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const runProgram = (bytes) => runProgramIn(program, scratch, bytes);

// Chooses `file` through the page's own input in `where` and waits until
// the page shows what came of it.
async function chooseIn(where, file) {
  await where.evaluate(() => {
    document.getElementById("result").hidden = true;
  });
  await where.choose("#pick", file);
  await where.evaluate(resultShown);
}
const choose = (file) => chooseIn(browser, file);

test("every save of the shared table gives what the Linux program gives", async () => {
  const folder = path.join(scratch, "saves", "table");
  const names = fs.readdirSync(folder).sort();
  const inputs = [null, fs.readFileSync(example), ...names.map((name) => fs.readFileSync(path.join(folder, name)))];
  const labels = ["no savedata", "the example", ...names];
  const fromPage = await runPage((fn, arg) => browser.evaluate(fn, arg), inputs);
  inputs.forEach((bytes, index) => assert.deepEqual(fromPage[index], runProgram(bytes), labels[index]));
});

test("the example chosen through the page shows its report, and saving hands over its very bytes", async () => {
  await choose(example);
  assert.equal(await browser.evaluate(() => document.getElementById("report").textContent), exampleReport.toString("latin1"));
  // What "Save as save.txt" gives the browser to download, taken as it is
  // given (the download itself is the engine's).
  const saved = await browser.evaluate(async () => {
    const make = URL.createObjectURL;
    const click = HTMLAnchorElement.prototype.click;
    let blob = null;
    let name = null;
    URL.createObjectURL = (object) => {
      blob = object;
      return make.call(URL, object);
    };
    HTMLAnchorElement.prototype.click = function () {
      name = this.download;
    };
    try {
      document.getElementById("save").click();
    } finally {
      URL.createObjectURL = make;
      HTMLAnchorElement.prototype.click = click;
    }
    const bytes = new Uint8Array(await blob.arrayBuffer());
    return { name, bytes: btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join("")) };
  });
  assert.deepEqual(saved, { name: "save.txt", bytes: exampleReport.toString("base64") });
});

test("axe-core finds nothing before a file, with a report, and after a failure", async () => {
  const audit = () =>
    browser.evaluate(async () => {
      const results = await window.axe.run(document, {
        runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] },
      });
      return results.violations.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target).join(", ")}`);
    });
  const inject = () => browser.inject(axeSource);
  await browser.open(pageUrl);
  await inject();
  assert.deepEqual(await audit(), [], "before a file");
  await choose(example);
  assert.deepEqual(await audit(), [], "with a report");
  await choose(path.join(scratch, "saves", "table", "record-cut-to-93.savedata"));
  assert.deepEqual(await audit(), [], "after a failure with lines");
  await choose(path.join(scratch, "saves", "table", "corrupt-blocks.savedata"));
  assert.deepEqual(await audit(), [], "after a failure");
});

test("at its narrowest, up to 360 pixels, every control fits a thumb and the report reads without zoom", async () => {
  await choose(example);
  // WebKitGTK's window won't go below about 447 CSS px (its toolbar's
  // width, which fonts change): it is measured there.
  const width = await browser.setWidth(360);
  assert.ok(width <= (engine === "webkit" ? 500 : 360), `the window would go no narrower than ${width} px`);
  const measured = await browser.evaluate(() => {
    document.querySelector("details").open = false;
    const size = (element) => {
      const box = element.getBoundingClientRect();
      return { width: Math.round(box.width), height: Math.round(box.height) };
    };
    const report = document.getElementById("report");
    return {
      controls: {
        chooser: size(document.querySelector("label[for=pick]")),
        save: size(document.getElementById("save")),
        about: size(document.querySelector("summary")),
        ...(document.getElementById("copy").hidden ? {} : { copy: size(document.getElementById("copy")) }),
      },
      pageWidth: document.documentElement.scrollWidth,
      windowWidth: document.documentElement.clientWidth,
      reportFont: parseFloat(getComputedStyle(report).fontSize),
      reportOverflow: report.scrollWidth - report.clientWidth,
    };
  });
  for (const [name, box] of Object.entries(measured.controls)) {
    assert.ok(box.width >= 44 && box.height >= 44, `${name} is ${box.width} x ${box.height} CSS px`);
  }
  assert.ok(measured.pageWidth <= measured.windowWidth, `the page is ${measured.pageWidth} px wide in ${measured.windowWidth}`);
  assert.ok(measured.reportFont >= 14, `the report's font is ${measured.reportFont} px`);
  assert.ok(measured.reportOverflow <= 0, `the report's longest line runs ${measured.reportOverflow} px past its box`);
  await browser.screenshot(path.join(output, `page-${engine}-${width}.png`));
  await browser.setWidth(1280);
});

test("the page asks for nothing beyond itself", async () => {
  // What the document loaded, as every engine keeps it: nothing.
  assert.deepEqual(await browser.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name)), []);
  // And every request, where the engine's driver tells them (WebKit's
  // WebDriver lists none). A data: or blob: address is the page's own bytes
  // (the page's empty icon, the download; Firefox's own form font), which
  // reach nothing.
  const asked = browser.requests();
  if (asked !== null) {
    const elsewhere = asked.filter((url) => url !== pageUrl && !url.startsWith("blob:") && !url.startsWith("data:"));
    assert.deepEqual(elsewhere, []);
  }
});

// The page's own words in the page's language: Latin words of three letters
// or more outside what the program wrote (the report, the error line, the
// notices, code), and outside text marked as another language (the switch,
// which names the other one); and any Japanese at all.
function wordsShown() {
  document.querySelector("details").open = true;
  const latin = [];
  let japanese = "";
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (element.closest("script, style, [hidden], code, [data-verbatim]")) continue;
    if (element.closest("[lang]").lang !== document.documentElement.lang) continue;
    // A file's name ("save.txt") is one word.
    latin.push(...(node.textContent.match(/[A-Za-z][A-Za-z0-9.]*[A-Za-z0-9]/g) || []).filter((word) => word.length >= 3));
    japanese += (node.textContent.match(/[\u3040-\u30ff\u4e00-\u9fff]/g) || []).join("");
  }
  document.querySelector("details").open = false;
  return { lang: document.documentElement.lang, latin, japanese };
}

// Names that stay as they are in Japanese: the program's and its files',
// the browsers', the systems', the units of the page's limits, the
// licence's. Nothing else: an English word left untranslated fails.
const kLatinInJapanese = new Set([
  "savedump", "savedata", "save.txt", "Chrome", "Edge", "Chromium", "Firefox", "Safari", "JavaScript",
  "Windows", "Linux", "MiB", "GiB", "MIT",
]);

test("no heading, mode or field name of the glance breaks inside a word, in either language, 360 to 1280 pixels wide", async () => {
  await browser.open(pageUrl);
  await choose(example);
  for (const language of ["en", "ja"]) {
    if ((await browser.evaluate(() => document.documentElement.lang)) !== language) {
      await browser.evaluate(() => document.getElementById("language").click());
    }
    for (const wanted of [360, 500, 768, 800, 1024, 1280]) {
      const width = await browser.setWidth(wanted);
      const seen = await browser.evaluate(wordsBroken);
      assert.deepEqual(seen, [], `${language}, ${width} px wide`);
      // And the glance fits the page's column, the table's too.
      const past = await browser.evaluate(() => {
        const main = document.querySelector("main");
        const edge = main.getBoundingClientRect().right - parseFloat(getComputedStyle(main).paddingRight);
        return Math.round(document.getElementById("glance").scrollWidth + document.getElementById("glance").getBoundingClientRect().left - edge);
      });
      assert.ok(past <= 0, `${language}, ${width} px wide: the glance runs ${past} px past the page's column`);
    }
    await browser.screenshot(path.join(output, `page-${engine}-glance-${language}-1280.png`));
  }
  await browser.evaluate(() => document.getElementById("language").click());
});

test("in Japanese where the browser asks for it first, and in English at the switch", { skip: engine === "webkit" && "WebKitGTK's driver sets no language for the pages it opens" }, async () => {
  const japanese = await launch(engine, setting("SAVEDUMP_BROWSER"), path.join(scratch, "profile-ja"), "ja");
  try {
    await japanese.open(pageUrl);
    const readme = fs.readFileSync(path.join(sourceDir, "packaging", "README-windows-ja.txt"), "utf8").replace(/\s+/g, "");
    for (const file of [example, path.join(scratch, "saves", "table", "corrupt-blocks.savedata")]) {
      await chooseIn(japanese, file);
      const shown = await japanese.evaluate(wordsShown);
      assert.equal(shown.lang, "ja");
      assert.deepEqual(shown.latin.filter((word) => !kLatinInJapanese.has(word)), [], path.basename(file));
    }
    // The advice shown for a failure is the Japanese readme's.
    const advice = await japanese.evaluate(() => document.getElementById("advice").textContent);
    assert.match(advice, /^savedata が完全なセーブデータではありません。/);
    assert.ok(readme.includes(advice.replace(/\s+/g, "")), `not the Japanese readme's advice: ${advice}`);
    // English at the switch, with nothing Japanese shown; and back.
    await japanese.evaluate(() => document.getElementById("language").click());
    const english = await japanese.evaluate(wordsShown);
    assert.equal(english.lang, "en");
    assert.equal(english.japanese, "", "Japanese shows in English");
    assert.match(await japanese.evaluate(() => document.getElementById("advice").textContent), /^savedata is not a whole save: /);
    await japanese.evaluate(() => document.getElementById("language").click());
    assert.equal((await japanese.evaluate(wordsShown)).lang, "ja");
    await chooseIn(japanese, example);
    await japanese.screenshot(path.join(output, `page-${engine}-ja-1280.png`));
    await japanese.setWidth(360);
    await japanese.screenshot(path.join(output, `page-${engine}-ja-360.png`));
  } finally {
    await japanese.close();
  }
});

test("in English where the browser asks for it, with nothing Japanese shown", async () => {
  await browser.open(pageUrl);
  await choose(path.join(scratch, "saves", "table", "record-cut-to-93.savedata"));
  const shown = await browser.evaluate(wordsShown);
  assert.equal(shown.lang, "en");
  assert.equal(shown.japanese, "");
});
