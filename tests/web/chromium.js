// Debian's Chromium as the page's tests and its benchmark start it:
// headless, with a profile folder of the caller's own.
"use strict";

const puppeteer = require("puppeteer-core");

// As root there is no sandbox to start; the background services would only
// try the closed network.
const kArguments = [
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
];

// `language`: the language the browser asks pages for first ("ja", say),
// where not its own.
exports.launchChromium = (executablePath, profile, language) =>
  puppeteer.launch({
    executablePath,
    headless: true,
    userDataDir: profile,
    args: language ? [...kArguments, `--lang=${language}`, `--accept-lang=${language}`] : kArguments,
  });
