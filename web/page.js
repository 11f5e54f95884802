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

  // Every text the page itself says, in English and in Japanese. A text
  // between backticks is a name the program uses as it stands (a file's),
  // shown as code; `{name}` and the like are filled in. The report and the
  // error line are the program's bytes, and are never translated.
  const kTexts = {
    en: {
      title: "savedump: the report of your save",
      switchTo: "日本語",
      lead:
        "This page turns the game's save file, `savedata`, into the readable report `save.txt`. Your file " +
        "stays on your computer: the page reads it here and sends it nowhere.",
      dropRegion: "Your save file",
      chooser: "Choose your `savedata`",
      orDrop: "or drop it anywhere on this page.",
      chosen: "Chosen: {name}",
      tooLarge:
        "{name} is {size} MiB: this page reads files of up to {largest} MiB, and a save of the game is far " +
        "smaller. It is not the save.",
      reading: "Reading {name}…",
      reportOf: "The report of {name}",
      failedReportOf: "savedump could not finish the report of {name}",
      asWritten: "save.txt, as savedump wrote it:",
      beforeTheError: "save.txt holds the lines read before the error:",
      empty: "save.txt is empty: the error came before its first line.",
      save: "Save as save.txt",
      copy: "Copy the text",
      copied: "Copied.",
      notCopied: "The browser did not allow copying: select the text and copy it.",
      byMode: "By mode",
      mode: "Mode",
      notRead: "not read",
      about: "About this page",
      about1:
        "This is savedump {version}, the same program as the Windows and Linux ones, made to run in a " +
        "browser: for the same `savedata` it writes the same `save.txt`, byte for byte, with Windows line " +
        "ends, and fails with the same error lines. It runs in this page alone: it asks nothing of the " +
        "network, and works opened straight from your disk.",
      about2:
        "It needs {browsers}; an older one shows a line that says so at the top of the page. Files of up to " +
        "{largest} MiB are read, and a run may use up to {memory} MiB of memory; a save of the game is about a " +
        "hundred bytes. Copying the text works only where the browser allows it, which a page opened from " +
        "disk may not be: saving `save.txt` always works.",
      about3:
        "Where the browser itself stops the program (it could not give it the memory it asked for, or " +
        "savedump failed), the page shows `Error: The browser stopped savedump:` and the browser's reason, " +
        "and the report has only the lines that had reached `save.txt`.",
      about4:
        "For those who call it from a script: `window.savedump(bytes)` runs the program on a save's bytes " +
        "(or on no `savedata` for `null`) and resolves to its status, its `save.txt` and its error line; it " +
        "never fails otherwise, and anything that is not a save's bytes, or more than the page reads, " +
        "resolves as a failed run with a line of the page's own.",
      legal: "savedump is under the MIT License; the parts built into this page have the notices below.",
      stopped:
        "The browser ended the run: a fault in savedump, or the browser could not give it the memory it " +
        "asked for. Reload the page and try again; if it happens again, please tell whoever you got " +
        "savedump from, and keep the save file: it shows the fault.",
    },
    ja: {
      title: "savedump: セーブのレポート",
      switchTo: "English",
      lead:
        "このページは、ゲームのセーブファイル `savedata` を、読める形のレポート `save.txt` にします。" +
        "ファイルはお使いのコンピューターから出ません。このページの中で読むだけで、どこにも送りません。",
      dropRegion: "セーブファイル",
      chooser: "`savedata` を選ぶ",
      orDrop: "または、このページのどこかにドロップしてください。",
      chosen: "選んだファイル: {name}",
      tooLarge:
        "{name} は {size} MiB あります。このページが読むのは {largest} MiB までで、ゲームのセーブはずっと" +
        "小さいものです。セーブではありません。",
      reading: "{name} を読んでいます…",
      reportOf: "{name} のレポート",
      failedReportOf: "{name} のレポートを最後まで作れませんでした",
      asWritten: "savedump が書いた save.txt です:",
      beforeTheError: "save.txt には、エラーの前に読めた行が入っています:",
      empty: "save.txt は空です。最初の行より前でエラーになりました。",
      save: "save.txt として保存",
      copy: "テキストをコピー",
      copied: "コピーしました。",
      notCopied: "ブラウザーがコピーを許しませんでした。テキストを選んでコピーしてください。",
      byMode: "モード別",
      mode: "モード",
      notRead: "読めず",
      about: "このページについて",
      about1:
        "これは savedump {version} です。Windows 版や Linux 版と同じプログラムを、ブラウザーで動くように" +
        "したものです。同じ `savedata` からは、1 バイトも違わない同じ `save.txt` (行末は Windows の形) を" +
        "書き、失敗するときも同じエラーの行を出します。このページの中だけで動き、ネットワークには何も" +
        "求めません。ディスクから直接開いても動きます。",
      about2:
        "必要なブラウザー: {browsers}。それより古いブラウザーでは、ページの上にそう書いた行が出ます。" +
        "読むファイルは {largest} MiB まで、1 回の実行で使うメモリーは {memory} MiB までです。ゲームの" +
        "セーブは 100 バイトほどです。テキストのコピーはブラウザーが許すときだけできます (ディスクから" +
        "開いたページでは許されないことがあります)。`save.txt` の保存はいつでもできます。",
      about3:
        "ブラウザー自身がプログラムを止めたとき (求められたメモリーを渡せなかった、または savedump が" +
        "失敗した) は、`Error: The browser stopped savedump:` とブラウザーの理由が出ます。レポートには、" +
        "そのとき `save.txt` に届いていた行だけが入ります。",
      about4:
        "スクリプトから呼ぶ人へ: `window.savedump(bytes)` は、セーブのバイト列 (`null` なら `savedata` " +
        "なし) でプログラムを動かし、終了コード、`save.txt`、エラーの行を返します。それ以外で失敗する" +
        "ことはなく、セーブのバイト列でないものや、ページが読むより大きいものは、ページ自身の行で" +
        "失敗した実行として返ります。",
      legal: "savedump は MIT ライセンスです。このページに組み込まれた部品には、下の告知があります。",
      stopped:
        "ブラウザーが実行を止めました。savedump の不具合か、ブラウザーが求められたメモリーを渡せません" +
        "でした。ページを読み込み直して、もう一度試してください。また起きるときは、savedump の入手元に" +
        "知らせてください。セーブファイルは残しておいてください。原因がわかります。",
    },
  };
  // The browsers are named once, in the line for those that can't run this:
  // in English as it stands, in Japanese from its parts (each name and
  // version).
  const browsersIn = {
    en: $("browsers").textContent,
    ja: Array.from(document.querySelectorAll("#browsers .browser"), (browser) =>
      `${browser.textContent.replace(/,? or |, /g, "、")} 以降`,
    ).join("、"),
  };
  const pageVersion = document.body.dataset.version;
  const memory = document.body.dataset.memory;

  // Japanese where the browser puts it first, English otherwise; the switch
  // changes it for as long as the page is open, and keeps nothing.
  const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
  let language = String(languages[0] || "").toLowerCase().startsWith("ja") ? "ja" : "en";
  const say = (key, fields = {}) => kTexts[language][key].replace(/\{(\w+)\}/g, (_, name) => fields[name] ?? "");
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

  // The advice of the players' readmes for each of the program's own lines,
  // and the page's own for its trap line, in each language: pairs of a
  // message's start and what to do, the longest start first.
  const adviceIn = Object.fromEntries(
    Object.entries(JSON.parse($("savedump-advice").textContent)).map(([inLanguage, pairs]) => [
      inLanguage,
      [...pairs, ["The browser stopped savedump:", kTexts[inLanguage].stopped]].sort(([a], [b]) => b.length - a.length),
    ]),
  );
  const adviceFor = (line) => {
    const message = line.replace(/^Error: /, "");
    const found = adviceIn[language].find(([start]) => message.startsWith(start));
    return found ? found[1] : "";
  };

  // The report at a glance: its values in a grid of the modes and, beside
  // it, every other field by its label. Which line goes in which cell is
  // the build's (web/glance.json, over the record table's labels); each
  // cell is what follows its label in the report, leading spaces removed,
  // so it shows exactly what the program wrote.
  const layout = JSON.parse($("savedump-glance").textContent);
  function valuesOf(report) {
    const values = new Map();
    for (const line of report.split("\r\n")) {
      const label = layout.labels.find((candidate) => line.startsWith(candidate));
      if (label !== undefined) values.set(label, line.slice(label.length).replace(/^ +/, ""));
    }
    return values;
  }
  function cell(tag, text, heading, read = true) {
    const element = document.createElement(tag);
    element.textContent = text;
    if (!read) element.className = "not-read";
    if (heading !== undefined) element.dataset.heading = heading;
    return element;
  }
  function showGlance(report) {
    const values = valuesOf(report);
    const value = (tag, label, heading) =>
      values.has(label) ? cell(tag, values.get(label), heading) : cell(tag, say("notRead"), heading, false);
    const named = (name) => layout.names[language][name] ?? name;
    const columns = layout.columns.map((column) => column[language]);
    $("modes").tHead.rows[0].replaceChildren(
      ...[say("mode"), ...columns].map((heading) => Object.assign(cell("th", heading), { scope: "col" })),
    );
    $("modes").tBodies[0].replaceChildren(
      ...layout.grid.map(({ mode, cells }) => {
        const row = document.createElement("tr");
        row.append(Object.assign(cell("th", named(mode)), { scope: "row" }), ...cells.map((label, index) => value("td", label, columns[index])));
        return row;
      }),
    );
    $("others").replaceChildren(
      ...layout.others.flatMap(({ label, name }) => [cell("dt", named(name)), value("dd", label)]),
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
    putNamed($("result-heading"), failed ? "failedReportOf" : "reportOf", name);
    $("failure").hidden = !failed;
    $("error-line").textContent = result.error.trimEnd();
    $("advice").textContent = failed ? adviceFor(result.error) : "";
    $("report-part").hidden = shown === null;
    $("report-box").hidden = shown === null || empty;
    $("glance").hidden = shown === null || empty;
    $("report-what").textContent = say(empty ? "empty" : failed ? "beforeTheError" : "asWritten");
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
    $("language").textContent = kTexts[language].switchTo;
    $("language").lang = other;
    $("drop").setAttribute("aria-label", say("dropRegion"));
    put($("about-1"), say("about1", { version: pageVersion }));
    put($("about-2"), say("about2", { browsers: browsersIn[language], largest: kLargestSave / 1048576, memory }));
    put($("about-3"), say("about3"));
    put($("about-4"), say("about4"));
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
      showNote("tooLarge", file.name, { size: (file.size / 1048576).toFixed(1), largest: kLargestSave / 1048576 });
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
        () => ($("copied").textContent = say("notCopied")),
      );
    });
  } else {
    $("copy").hidden = true;
  }
  speak();
})();
