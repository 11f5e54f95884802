// What the page's two suites share: their settings, the Linux program they
// hold the page to, and window.savedump run from a test.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

// A setting ctest gives (tests/CMakeLists.txt).
exports.setting = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
};

// The labels of the report's printed fields, in order, from the tests' own
// layout of the report (tests/support/report_layout.txt, which says how it
// is written).
exports.reportLabels = (sourceDir) =>
  fs
    .readFileSync(path.join(sourceDir, "tests", "support", "report_layout.txt"), "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith("#") && line !== "blank")
    .map((line) => /"(.*)"/.exec(line))
    .filter((quoted) => quoted)
    .map((quoted) => quoted[1]);

// The Linux program at `program` on `bytes` (null: no savedata) in an empty
// folder under `scratch`: its status, save.txt as base64 (null where none)
// and standard error.
exports.runProgram = (program, scratch, bytes) => {
  const folder = fs.mkdtempSync(path.join(scratch, "run-"));
  if (bytes !== null) fs.writeFileSync(path.join(folder, "savedata"), bytes);
  const run = spawnSync(program, [], { cwd: folder, env: { ...process.env, LC_ALL: "C.UTF-8" } });
  const report = path.join(folder, "save.txt");
  return {
    status: run.status,
    report: fs.existsSync(report) ? fs.readFileSync(report).toString("base64") : null,
    error: run.stderr.toString("utf8"),
  };
};

// window.savedump on each of `inputs` (Buffers, or null), all at once, in
// the page that `evaluate` runs functions in: the bytes cross into the
// browser and back as base64.
exports.runPage = (evaluate, inputs) =>
  evaluate(
    (encoded) => {
      const bytes = (text) => (text === null ? null : Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
      const text = (array) => (array === null ? null : btoa(Array.from(array, (b) => String.fromCharCode(b)).join("")));
      return Promise.all(
        encoded.map((input) =>
          window.savedump(bytes(input)).then((run) => ({ status: run.status, report: text(run.report), error: run.error })),
        ),
      );
    },
    inputs.map((bytes) => (bytes === null ? null : bytes.toString("base64"))),
  );

// Runs in the page: waits until it shows the result of the file just
// chosen.
exports.resultShown = () =>
  new Promise((shown) => {
    const look = () => (document.getElementById("result").hidden ? setTimeout(look, 10) : shown());
    look();
  });

// A language file's texts (packaging/texts/LANGUAGE.txt): {key: text}. Each
// line is KEY = TEXT; blank lines and lines starting with # are notes.
exports.texts = (sourceDir, language) =>
  Object.fromEntries(
    fs
      .readFileSync(path.join(sourceDir, "packaging", "texts", `${language}.txt`), "utf8")
      .split("\n")
      .filter((line) => line.trim() && !line.startsWith("#"))
      .map((line) => {
        const at = line.indexOf(" = ");
        return [line.slice(0, at), line.slice(at + 3).trim()];
      }),
  );

// Runs in the page: every place where a heading, mode or field name of the
// report at a glance, as shown now, runs onto a new line inside a word, as
// "NAME: before|after". A line may break at a space, after a hyphen, or at
// a zero-width space (where a Japanese name marks its words), and nowhere
// else. Each character's box is measured where it lies.
exports.wordsBroken = () => {
  const broken = [];
  const names = document.querySelectorAll("#modes thead th, #modes tbody th, #modes td .heading, #others dt");
  for (const element of names) {
    if (element.getClientRects().length === 0) continue; // not shown at this width
    let last = null;
    let mayBreak = false;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let at = 0; at < node.data.length; ++at) {
        const character = node.data[at];
        if (character === " " || character === "\u200b") {
          mayBreak = true;
          continue;
        }
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const box = range.getClientRects()[0];
        if (!box || box.width === 0) continue;
        if (last !== null && box.top > last.box.top + last.box.height / 2 && !mayBreak && last.character !== "-") {
          broken.push(`${element.textContent.replace(/\u200b/g, "")}: ${last.character}|${character}`);
        }
        last = { character, box };
        mayBreak = false;
      }
    }
  }
  return broken;
};
