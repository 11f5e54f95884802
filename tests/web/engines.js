// The three browser engines players use, each driven the same small way
// for the page's tests: Chromium (Chrome, Edge, the Steam Deck's browser)
// and Firefox by puppeteer-core, over CDP and WebDriver BiDi; WebKit
// (Safari, and every browser on an iPhone) by selenium-webdriver, through
// WebKitGTK's WebKitWebDriver under a virtual display. All are Debian's
// own; nothing here downloads a browser.
"use strict";

const net = require("node:net");
const { spawn } = require("node:child_process");
const { launchChromium } = require("./chromium.js");

// A port nobody listens on now, for WebKitWebDriver: the system picks it.
const freePort = () =>
  new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// What a test asks of a browser, whatever its engine:
//   evaluate(fn, ...args)   runs fn in the page (it may return a promise)
//   inject(source)          runs a script's source in the page, as the
//                           driver does, past the page's own policy
//   choose(selector, file)  sets a file input's file, as a person choosing it
//   setWidth(width)         makes the window's content that wide, as far as
//                           the engine allows; answers the width it took
//   screenshot(file)        a PNG of what shows
//   requests()              every address the page asked for, where the
//                           engine tells them; null where it can't
//   close()
class Puppeteered {
  static async launch(engine, executablePath, profile, language) {
    const puppeteer = require("puppeteer-core");
    const browser =
      engine === "chromium"
        ? await launchChromium(executablePath, profile, language)
        : await puppeteer.launch({
            browser: "firefox",
            executablePath,
            headless: true,
            userDataDir: profile,
            extraPrefsFirefox: language ? { "intl.accept_languages": language } : {},
          });
    return new Puppeteered(browser, await browser.newPage());
  }
  constructor(browser, page) {
    this.browser = browser;
    this.page = page;
    this.asked = [];
    page.on("request", (request) => this.asked.push(request.url()));
  }
  async version() {
    return this.browser.version();
  }
  async open(url) {
    await this.page.goto(url);
  }
  evaluate(fn, ...args) {
    return this.page.evaluate(fn, ...args);
  }
  async inject(source) {
    await this.page.evaluate(source);
  }
  async choose(selector, file) {
    await (await this.page.$(selector)).uploadFile(file);
  }
  async setWidth(width) {
    await this.page.setViewport({ width, height: 800 });
    return this.page.evaluate(() => window.innerWidth);
  }
  async screenshot(file) {
    await this.page.screenshot({ path: file, fullPage: true });
  }
  requests() {
    return this.asked;
  }
  async close() {
    await this.browser.close();
  }
}

class Selenium {
  static async launch(executablePath) {
    const { Builder } = require("selenium-webdriver");
    const port = await freePort();
    const server = spawn(executablePath, [`--port=${port}`], { stdio: "ignore" });
    // The driver takes a moment to listen; the session's start retries.
    let driver;
    for (let tries = 0; ; ++tries) {
      try {
        driver = await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": {
              binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
              args: ["--automation"],
            },
          })
          .build();
        break;
      } catch (failed) {
        if (tries >= 50) {
          server.kill();
          throw failed;
        }
        await new Promise((wait) => setTimeout(wait, 200));
      }
    }
    return new Selenium(server, driver);
  }
  constructor(server, driver) {
    this.server = server;
    this.driver = driver;
  }
  async version() {
    const capabilities = await this.driver.getCapabilities();
    return `${capabilities.getBrowserName()} ${capabilities.getBrowserVersion()}`;
  }
  async open(url) {
    await this.driver.get(url);
  }
  // The function's source and its arguments as JSON: what the page gets is
  // what puppeteer would hand it, and a function that throws rejects, as
  // puppeteer's evaluate does.
  async evaluate(fn, ...args) {
    const { value, thrown } = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve()
         .then(() => (${fn.toString()})(...${JSON.stringify(args)}))
         .then((value) => done({ value }), (failed) => done({ thrown: String(failed) }));`,
    );
    if (thrown !== undefined) throw new Error(`in the page: ${thrown}`);
    return value;
  }
  async inject(source) {
    await this.driver.executeScript(source);
  }
  async choose(selector, file) {
    const { By } = require("selenium-webdriver");
    await this.driver.findElement(By.css(selector)).sendKeys(file);
  }
  async setWidth(width) {
    // The window's frame is what is set: its content gets what is left.
    await this.driver.manage().window().setRect({ width, height: 800 });
    return this.driver.executeScript("return window.innerWidth");
  }
  async screenshot(file) {
    require("node:fs").writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
  }
  requests() {
    return null;
  }
  async close() {
    try {
      await this.driver.quit();
    } finally {
      this.server.kill();
    }
  }
}

// The browser of `engine` ("chromium", "firefox" or "webkit") at
// `executablePath` (its driver's, for WebKit), with a profile folder of the
// caller's own; `language`, for Chromium and Firefox, the language it asks
// pages for first, where not its own.
exports.launch = (engine, executablePath, profile, language) =>
  engine === "webkit"
    ? Selenium.launch(executablePath)
    : Puppeteered.launch(engine, executablePath, profile, language);
