// The page's own script: runs the program on a save the player picks or
// drops, shows what it wrote, and gives window.savedump to tests and to
// anyone who embeds the page. The program itself comes before this script,
// as the function makeSavedumpInstance (Emscripten's) and the module's
// bytes in the element #savedump-module.
"use strict";

(() => {
  // The largest savedata the page runs on. A save of the game is about a
  // hundred bytes; this leaves the file and its unpacking within the
  // memory a run may have (SAVEDUMP_WEB_MEMORY_MIB in web/CMakeLists.txt).
  const kLargestSave = 64 * 1024 * 1024;
  // The folder the program runs in, in the memory of its own instance.
  const kFolder = "/play";

  const moduleBytes = Uint8Array.from(atob(document.getElementById("savedump-module").textContent.trim()), (c) =>
    c.charCodeAt(0),
  );
  // Compiled once for the page; every run instantiates it afresh, so that
  // nothing of one run is left for the next and runs may overlap. The
  // page's line on the browsers it needs stays shown where the browser
  // can't (one that ran none of this script shows it too).
  const compiled = WebAssembly.compile(moduleBytes);
  document.getElementById("needs").hidden = true;
  compiled.catch(() => {
    document.getElementById("needs").hidden = false;
  });
  const text = new TextDecoder();

  // What a WebAssembly trap leaves: the instance is gone at once, so the
  // lines still in the report's buffer never reach save.txt.
  const trapLine = (trap) => `Error: The browser stopped savedump: ${(trap && trap.message) || trap}\r\n`;

  // One run of the program on `bytes` (savedata's content, or null where
  // there is no such file) in an empty folder: its exit status, what it
  // left in save.txt (null where it wrote none) and what it wrote to
  // standard error.
  async function run(bytes) {
    const module = await compiled;
    const standardError = [];
    let system = null;
    let status = null;
    let trap = null;
    await new Promise((done) => {
      const settings = {
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(module, imports).then(
            (instance) => {
              // The program runs within receive(), to its exit().
              try {
                receive(instance, module);
              } catch (thrown) {
                if (status === null) trap = thrown;
              }
              done();
            },
            (failed) => {
              trap = failed;
              done();
            },
          );
          return {};
        },
        preRun: [
          (instance) => {
            system = instance.FS;
            system.init(null, null, (byte) => standardError.push(byte));
            system.mkdir(kFolder);
            system.chdir(kFolder);
            if (bytes !== null) system.writeFile(`${kFolder}/savedata`, bytes);
          },
        ],
        onExit(code) {
          status = code;
        },
        print() {},
        printErr() {},
      };
      makeSavedumpInstance(settings).catch((failed) => {
        if (status === null && trap === null) trap = failed;
        done();
      });
    });
    let report = null;
    try {
      report = system === null ? null : system.readFile(`${kFolder}/save.txt`);
    } catch {
      // No save.txt: the run wrote none.
    }
    let error = text.decode(new Uint8Array(standardError));
    if (status === null) {
      status = 1;
      error += trapLine(trap);
    }
    return { status, report, error };
  }

  // Runs wait their turn: every instance has memory of its own, up to the
  // most a run may have, so a page asked for hundreds at once would run
  // out of it and fail runs that would succeed alone. Two at a time lets
  // one instance be made while the other runs; the program itself runs on
  // the page's one thread either way.
  const kRunsAtOnce = 2;
  let running = 0;
  const waiting = [];
  async function inTurn(job) {
    if (running >= kRunsAtOnce) await new Promise((go) => waiting.push(go));
    ++running;
    try {
      return await job();
    } finally {
      --running;
      const next = waiting.shift();
      if (next) next();
    }
  }

  // The page's own lines, for what never reaches the program.
  const kNotASave = "Error: savedump takes a save's bytes (a Uint8Array, another view of an ArrayBuffer, or the buffer) or null\r\n";
  const tooLargeLine = (size) =>
    `Error: savedata is ${size} bytes: the page reads files of up to ${kLargestSave / 1048576} MiB\r\n`;

  // A copy of the save's bytes, so that the caller may change or detach its
  // own meanwhile; undefined for anything else.
  function saveBytes(value) {
    try {
      if (value instanceof ArrayBuffer) return new Uint8Array(value.slice(0));
      if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength).slice();
    } catch {
      // A detached buffer: no bytes to be had.
    }
    return undefined;
  }

  // Never throws and never rejects, whatever it is given: a failure outside
  // the program is a failed run too.
  window.savedump = (value) => {
    const bytes = value === null ? null : saveBytes(value);
    if (bytes === undefined) return Promise.resolve({ status: 1, report: null, error: kNotASave });
    if (bytes !== null && bytes.length > kLargestSave)
      return Promise.resolve({ status: 1, report: null, error: tooLargeLine(bytes.length) });
    return inTurn(() => run(bytes)).catch((failed) => ({ status: 1, report: null, error: trapLine(failed) }));
  };

  // ---- The page ----

  const $ = (id) => document.getElementById(id);
  // The advice of the player's readme for each of the program's own lines:
  // pairs of a message's start and what to do, the longest start first.
  const advice = [
    ...JSON.parse($("savedump-advice").textContent),
    [
      "The browser stopped savedump:",
      "The browser ended the run: a fault in savedump, or the browser could not give it the memory it " +
        "asked for. Reload the page and try again; if it happens again, please tell whoever you got " +
        "savedump from, and keep the save file: it shows the fault.",
    ],
  ].sort(([a], [b]) => b.length - a.length);
  const adviceFor = (line) => {
    const message = line.replace(/^Error: /, "");
    const found = advice.find(([start]) => message.startsWith(start));
    return found ? found[1] : "";
  };

  // The report at a glance: its values in a grid of the modes and, beside
  // it, every other field by its label. Which line goes in which cell is
  // the build's (web/glance.json, over the record table's labels); each
  // cell is what follows its label in the report, leading spaces removed,
  // so it shows exactly what the program wrote.
  const layout = JSON.parse($("savedump-glance").textContent);
  const kNotRead = "not read";
  function valuesOf(report) {
    const values = new Map();
    for (const line of report.split("\r\n")) {
      const label = layout.labels.find((candidate) => line.startsWith(candidate));
      if (label !== undefined) values.set(label, line.slice(label.length).replace(/^ +/, ""));
    }
    return values;
  }
  function cell(tag, text, heading) {
    const element = document.createElement(tag);
    element.textContent = text;
    if (text === kNotRead) element.className = "not-read";
    if (heading !== undefined) element.dataset.heading = heading;
    return element;
  }
  {
    const headings = $("modes").tHead.rows[0];
    for (const heading of layout.columns) {
      const th = cell("th", heading);
      th.scope = "col";
      headings.append(th);
    }
  }
  function showGlance(report) {
    const values = valuesOf(report);
    const value = (label) => (values.has(label) ? values.get(label) : kNotRead);
    const body = $("modes").tBodies[0];
    body.replaceChildren(
      ...layout.grid.map(({ mode, cells }) => {
        const row = document.createElement("tr");
        const th = cell("th", mode);
        th.scope = "row";
        row.append(th, ...cells.map((label, index) => cell("td", value(label), layout.columns[index])));
        return row;
      }),
    );
    $("others").replaceChildren(
      ...layout.others.flatMap((label) => [cell("dt", label.replace(/[: ]+$/, "")), cell("dd", value(label))]),
    );
  }

  let shown = null; // the report of the last run, as bytes
  $("largest").textContent = `${kLargestSave / 1048576} MiB`;
  // The browsers are named once, in the line for those that can't run this.
  $("browsers-again").textContent = $("browsers").textContent;

  function show(result, name) {
    const failed = result.status !== 0;
    shown = result.report;
    const empty = shown !== null && shown.length === 0;
    $("result").hidden = false;
    $("result-heading").textContent = failed ? `savedump could not finish the report of ${name}` : `The report of ${name}`;
    $("failure").hidden = !failed;
    $("error-line").textContent = result.error.trimEnd();
    $("advice").textContent = failed ? adviceFor(result.error) : "";
    $("report-part").hidden = shown === null;
    $("report-box").hidden = shown === null || empty;
    $("glance").hidden = shown === null || empty;
    $("report-what").textContent = empty
      ? "save.txt is empty: the error came before its first line."
      : failed
        ? "save.txt holds the lines read before the error:"
        : "save.txt, as savedump wrote it:";
    $("report").textContent = shown === null ? "" : text.decode(shown);
    if (shown !== null) showGlance($("report").textContent);
    $("copied").textContent = "";
  }

  // Each file taken is counted: a run that ends after a later file was
  // taken shows nothing, so that the later file's result is what stays.
  let taken = 0;
  async function take(file) {
    const mine = ++taken;
    $("note").textContent = "";
    // The chooser itself forgets the file (so that the same one can be
    // chosen again): the page says which it has.
    $("chosen").textContent = `Chosen: ${file.name}`;
    if (file.size > kLargestSave) {
      $("result").hidden = true;
      $("note").textContent =
        `${file.name} is ${(file.size / 1048576).toFixed(1)} MiB: this page reads files of up to ` +
        `${kLargestSave / 1048576} MiB, and a save of the game is far smaller. It is not the save.`;
      return;
    }
    $("note").textContent = `Reading ${file.name}…`;
    const result = await window.savedump(new Uint8Array(await file.arrayBuffer()));
    if (mine !== taken) return;
    $("note").textContent = "";
    show(result, file.name);
  }

  $("pick").addEventListener("change", () => {
    const [file] = $("pick").files;
    if (file) take(file);
    // The same file picked again is a change too.
    $("pick").value = "";
  });

  const drop = $("drop");
  for (const name of ["dragenter", "dragover"]) {
    document.addEventListener(name, (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
  }
  for (const name of ["dragleave", "drop"]) {
    document.addEventListener(name, () => drop.classList.remove("over"));
  }
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    const [file] = event.dataTransfer.files;
    if (file) take(file);
  });

  $("save").addEventListener("click", () => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([shown], { type: "application/octet-stream" }));
    link.download = "save.txt";
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  });

  // The clipboard is there only in a secure context, which a page opened
  // from disk may not be.
  if (navigator.clipboard && window.isSecureContext) {
    $("copy").addEventListener("click", () => {
      navigator.clipboard.writeText(text.decode(shown)).then(
        () => ($("copied").textContent = "Copied."),
        () => ($("copied").textContent = "The browser did not allow copying: select the text and copy it."),
      );
    });
  } else {
    $("copy").hidden = true;
  }
})();
