// Makes the README's picture of the page, docs/page.png, from the page as
// built: the example's report shown in Debian's Chromium, 1280 CSS px
// wide, the light scheme. The picture records what it was made from (a
// digest of the page's sources and of the report shown), so that a test
// can tell a picture of an older page: scripts/page-picture.sh runs this.
//   node web/picture.js PAGE PICTURE   (NODE_PATH: the tests' drivers)
"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const sourceDir = path.join(__dirname, "..");
const kKeyword = "savedump-page";

// What the picture shows is made of: every source of the page (the files
// of web/ and its texts, packaging/texts/; the program's are its own
// build's) and the report it shows.
function digestOfSources() {
  const hash = crypto.createHash("sha256");
  for (const folder of ["web", path.join("packaging", "texts")]) {
    const where = path.join(sourceDir, folder);
    for (const name of fs.readdirSync(where).sort()) {
      hash.update(`${name}\n`);
      hash.update(fs.readFileSync(path.join(where, name)));
    }
  }
  hash.update(fs.readFileSync(path.join(sourceDir, "examples", "save.txt")));
  return hash.digest("hex");
}

// A PNG's chunks: [type, data] in order.
function chunksOf(png) {
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    chunks.push([png.toString("latin1", at + 4, at + 8), png.subarray(at + 8, at + 8 + length)]);
    at += 12 + length;
  }
  return chunks;
}

// The digest the picture records; null where it records none.
function recordedDigest(png) {
  for (const [type, data] of chunksOf(png)) {
    if (type !== "tEXt") continue;
    const nul = data.indexOf(0);
    if (data.toString("latin1", 0, nul) === kKeyword) return data.toString("latin1", nul + 1);
  }
  return null;
}

// PNG's CRC-32 (ISO 3309), which Node.js 20's zlib does not offer.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// The picture with a text chunk recording `text` under the keyword, after
// its header chunk.
function withRecord(png, text) {
  const data = Buffer.concat([Buffer.from(kKeyword, "latin1"), Buffer.from([0]), Buffer.from(text, "latin1")]);
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  chunk.write("tEXt", 4, "latin1");
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + data.length)), 8 + data.length);
  const afterHeader = 8 + 12 + png.readUInt32BE(8);
  return Buffer.concat([png.subarray(0, afterHeader), chunk, png.subarray(afterHeader)]);
}

async function makePicture(pagePath, picture) {
  const { launchChromium } = require(path.join(sourceDir, "tests", "web", "chromium.js"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "savedump-picture-"));
  const browser = await launchChromium(process.env.SAVEDUMP_CHROMIUM || "/usr/bin/chromium", profile);
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
    await page.goto(pathToFileURL(pagePath).href);
    await (await page.$("#pick")).uploadFile(path.join(sourceDir, "examples", "savedata"));
    await page.waitForFunction(() => !document.getElementById("result").hidden);
    const shown = await page.$eval("#report", (element) => element.textContent);
    const expected = fs.readFileSync(path.join(sourceDir, "examples", "save.txt"), "latin1");
    if (shown !== expected) throw new Error("the page does not show the example's report: no picture was made");
    const png = Buffer.from(await page.screenshot({ fullPage: true }));
    fs.writeFileSync(picture, withRecord(png, digestOfSources()));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

module.exports = { digestOfSources, recordedDigest };

if (require.main === module) {
  const [pagePath, picture] = process.argv.slice(2);
  if (!pagePath || !picture) {
    console.error("usage: node web/picture.js PAGE PICTURE");
    process.exit(2);
  }
  makePicture(pagePath, picture).catch((failed) => {
    console.error(`picture.js: ${failed.message}`);
    process.exit(1);
  });
}
