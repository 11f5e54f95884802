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
