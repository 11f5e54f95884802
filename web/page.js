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
  // A browser with no WebAssembly at all rejects here too, so that the
  // page still speaks.
  const compiled = (async () => WebAssembly.compile(moduleBytes))();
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

  // Every text the page itself says, in each language, from the language
  // files (packaging/texts/): the page's own (page), the names of the
  // report's fields (label), and the readme's advice for each of the
  // program's own error messages. A text between backticks is a name the
  // program uses as it stands (a file's), shown as code; `{name}` and the
  // like are filled in. The report and the error message are the
  // program's bytes, and are never translated.
  const kTexts = JSON.parse($("savedump-texts").textContent);
  const pageVersion = document.body.dataset.version;
  const memory = document.body.dataset.memory;

  // Japanese where the browser puts it first, English otherwise; the switch
  // changes it for as long as the page is open, and keeps nothing.
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
  let language = String(languages[0] || "").toLowerCase().startsWith("ja") ? "ja" : "en";
  const say = (key, fields = {}) => kTexts[language].page[key].replace(/\{(\w+)\}/g, (_, name) => fields[name] ?? "");
  // A text into an element: its backticked parts as code, nothing as markup.
  // A file's name (the field `name`) is the player's own, and is put in as
  // it stands, whatever it holds.
  function put(element, text, name) {
    const fileName = () => {
      const span = Object.assign(document.createElement("span"), { textContent: name, className: "file-name" });
      span.dataset.verbatim = "";
      return span;
    };
    const parts = name === undefined ? [text] : text.split("{name}");
    element.replaceChildren(
      ...parts.flatMap((part, at) => [
        ...(at > 0 ? [fileName()] : []),
        ...part.split("`").map((piece, index) =>
          index % 2 === 1 ? Object.assign(document.createElement("code"), { textContent: piece }) : document.createTextNode(piece),
        ),
      ]),
    );
  }
  // The text of `key` with a file's name in it: its other fields filled in,
  // the name left for put.
  const putNamed = (element, key, name, fields = {}) => put(element, say(key, { ...fields, name: "{name}" }), name);

  // The advice for each of the program's own error messages, and the
  // page's own for its trap line, in each language: pairs of a message's
  // start and what to do, the longest start first.
  const adviceIn = Object.fromEntries(
    Object.entries(kTexts).map(([inLanguage, texts]) => [
      inLanguage,
      [...texts.advice, ["The browser stopped savedump:", texts.page.stopped]].sort(([a], [b]) => b.length - a.length),
    ]),
  );
  const adviceFor = (line) => {
    const message = line.replace(/^Error: /, "");
    const found = adviceIn[language].find(([start]) => message.startsWith(start));
    return found ? found[1] : "";
  };

  // The report at a glance: its values in a grid of the modes and, beside
  // it, every other field. Which line goes in which cell is web/glance.json's,
  // by the report's labels; each field is named in the page's language, with
  // its label beside it, so that the line is easy to find in save.txt. A
  // cell is what follows its label in the report (the blanks and the colon
  // after the label taken away), so it shows exactly what the program wrote.
  const layout = JSON.parse($("savedump-glance").textContent);
  const cellLabels = [
    ...layout.grid.flatMap(({ cells }) => cells),
    ...layout.others,
  ];
  function valuesOf(report) {
    const values = new Map();
    for (const line of report.split("\r\n")) {
      for (const label of cellLabels) {
        const after = line.charAt(label.length);
        if (!line.startsWith(label) || (after !== " " && after !== ":")) continue;
        let rest = line.slice(label.length).trimStart();
        if (rest.startsWith(":")) rest = rest.slice(1).trimStart();
        values.set(label, rest);
      }
    }
    return values;
  }
  // A field's name in the page's language; "|" in it marks where it may
  // break onto a second line (a zero-width space), and nowhere else: the
  // style keeps every word whole.
  const nameOf = (term) => kTexts[language].label[term].replaceAll("|", "\u200b");
  // The name, and beside it the report's own label, as code.
  function named(element, term) {
    const label = Object.assign(document.createElement("code"), { className: "label", textContent: term, lang: "en" });
    element.replaceChildren(Object.assign(document.createElement("span"), { className: "name", textContent: nameOf(term) }), " ", label);
    return element;
  }
  function showGlance(report) {
    const values = valuesOf(report);
    const value = (label) => {
      const span = document.createElement("span");
      span.className = "value";
      if (values.has(label)) span.textContent = values.get(label);
      else Object.assign(span, { className: "value not-read", textContent: say("not_read") });
      return span;
    };
    $("modes").tHead.rows[0].replaceChildren(
      Object.assign(document.createElement("th"), { scope: "col", textContent: say("mode") }),
      ...layout.columns.map((term) => Object.assign(named(document.createElement("th"), term), { scope: "col" })),
    );
    $("modes").tBodies[0].replaceChildren(
      ...layout.grid.map(({ mode, cells }) => {
        const row = document.createElement("tr");
        row.append(Object.assign(document.createElement("th"), { scope: "row", textContent: mode, lang: "en" }));
        cells.forEach((label, index) => {
          // On a narrow screen the table's headings are hidden, and each cell
          // shows its own.
          const cell = document.createElement("td");
          cell.append(named(Object.assign(document.createElement("span"), { className: "heading" }), layout.columns[index]), value(label));
          row.append(cell);
        });
        return row;
      }),
    );
    $("others").replaceChildren(
      ...layout.others.flatMap((term) => {
        const dd = document.createElement("dd");
        dd.append(value(term));
        return [named(document.createElement("dt"), term), dd];
      }),
    );
  }

  let shown = null; // the report of the last run, as bytes
  let last = null; // what the page shows: the last result and its file's name
  let note = null; // the note under the chooser: [key, file name, fields]

  function show(result, name) {
    last = { result, name };
    const failed = result.status !== 0;
    shown = result.report;
    const empty = shown !== null && shown.length === 0;
    $("result").hidden = false;
    putNamed($("result-heading"), failed ? "failed_report_of" : "report_of", name);
    $("failure").hidden = !failed;
    $("error-line").textContent = result.error.trimEnd();
    $("advice").textContent = failed ? adviceFor(result.error) : "";
    $("report-part").hidden = shown === null;
    $("report-box").hidden = shown === null || empty;
    $("glance").hidden = shown === null || empty;
    $("report-what").textContent = say(empty ? "empty" : failed ? "before_the_error" : "as_written");
    $("report").textContent = shown === null ? "" : text.decode(shown);
    if (shown !== null) showGlance($("report").textContent);
    $("copied").textContent = "";
  }

  function showNote(key, name, fields) {
    note = key === null ? null : [key, name, fields];
    if (key === null) $("note").textContent = "";
    else putNamed($("note"), key, name, fields);
  }

  // Every text of the page in the language now chosen.
  function speak() {
    document.documentElement.lang = language;
    document.title = say("title");
    for (const element of document.querySelectorAll("[data-text]")) put(element, say(element.dataset.text));
    const other = language === "ja" ? "en" : "ja";
    $("language").textContent = say("switch_to");
    $("language").lang = other;
    $("drop").setAttribute("aria-label", say("drop_region"));
    put($("about-1"), say("about_1", { version: pageVersion }));
    put($("about-2"), say("about_2", { browsers: say("browsers"), largest: kLargestSave / 1048576, memory }));
    put($("about-3"), say("about_3"));
    put($("about-4"), say("about_4"));
    put($("about-legal"), say("legal"));
    if ($("chosen").dataset.name) putNamed($("chosen"), "chosen", $("chosen").dataset.name);
    if (note !== null) showNote(...note);
    if (last !== null) show(last.result, last.name);
  }
  $("language").addEventListener("click", () => {
    language = language === "ja" ? "en" : "ja";
    speak();
  });

  // Each file taken is counted: a run that ends after a later file was
  // taken shows nothing, so that the later file's result is what stays.
  let taken = 0;
  async function take(file) {
    const mine = ++taken;
    showNote(null);
    // The chooser itself forgets the file (so that the same one can be
    // chosen again): the page says which it has.
    $("chosen").dataset.name = file.name;
    putNamed($("chosen"), "chosen", file.name);
    if (file.size > kLargestSave) {
      $("result").hidden = true;
      last = null;
      showNote("too_large", file.name, { size: (file.size / 1048576).toFixed(1), largest: kLargestSave / 1048576 });
      return;
    }
    showNote("reading", file.name);
    const result = await window.savedump(new Uint8Array(await file.arrayBuffer()));
    if (mine !== taken) return;
    showNote(null);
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
        () => ($("copied").textContent = say("copied")),
        () => ($("copied").textContent = say("not_copied")),
      );
    });
  } else {
    $("copy").hidden = true;
  }
  speak();
})();
