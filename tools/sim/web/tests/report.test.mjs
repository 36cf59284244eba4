// Browser tests of the report pages: the sample route's report (made by
// route_sim report, through prepare.mjs) loaded from file:// in headless
// Chromium, read the way a route author reads it, and compared with the
// simulator's own files.
//
// Environment: REPORT_DIR (the report), NPM_DIR (where playwright-core is
// installed), SCREENS_DIR (screenshots), CHROMIUM (the browser).
import {after, before, describe, test} from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {createRequire} from "node:module";
import {fileURLToPath, pathToFileURL} from "node:url";
import {pageData} from "./page-data.mjs";

const {chromium} = createRequire(path.join(process.env.NPM_DIR, "package.json"))("playwright-core");
const reportDir = process.env.REPORT_DIR;
const screensDir = process.env.SCREENS_DIR;
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const manifest = JSON.parse(fs.readFileSync(path.join(reportDir, "manifest.json"), "utf8"));

// The columns the cab panel shows, each as frames.csv has it.
const PANEL_COLUMNS = ["time_s", "position_m", "speed_kmh", "power_handle", "brake_handle", "reverser_handle", "power_out",
  "brake_out", "reverser_out", "power_lamp", "approach_lamp", "release_lamp", "brake_lamp", "pattern_indicator", "self_test_lamp",
  "speed_bar", "pattern_bar", "pattern_bar_kmh", "permitted_kmh", "vigilance_lamp", "cut_out", "chime_a", "vigilance_buzzer",
  "bell", "chime_b"];
const LAMP_COLUMNS = ["power_lamp", "approach_lamp", "release_lamp", "brake_lamp", "pattern_indicator", "self_test_lamp",
  "vigilance_lamp", "cut_out"];

function readCsv(file) {
  const lines = fs.readFileSync(file, "utf8").split("\n").filter((line) => line !== "");
  const header = lines[0].split(",");
  return lines.slice(1).map((line) => {
    const cells = line.split(",");
    return Object.fromEntries(header.map((name, i) => [name, cells[i] ?? ""]));
  });
}

// A column of a data document, decoded as the contract says.
function decodeColumn(column, count) {
  const values = new Array(count).fill(null);
  if (column.delta) {
    let sum = 0;
    column.delta.forEach((step, row) => {
      if (step === null) return;
      sum += step;
      values[row] = sum / column.scale;
    });
  } else if (column.changes) {
    column.changes.forEach(([row, value], i) => {
      const end = i + 1 < column.changes.length ? column.changes[i + 1][0] : count;
      for (let r = row; r < end; r++) values[r] = value;
    });
  } else {
    for (const [row, text] of column.at) values[row] = text;
  }
  return values;
}

// A page's own table as frames.csv rows (texts as the CSV would hold them).
function tableOfPage(doc) {
  const {count, columns} = doc.frames;
  const decoded = Object.fromEntries(Object.entries(columns).map(([name, column]) => [name, decodeColumn(column, count)]));
  // The columns that frames.csv writes with decimals, and the page's decimals of them.
  const decimals = {time_s: 3, position_m: 2, speed_kmh: 2, pattern_bar_kmh: 2, permitted_kmh: 3};
  return Array.from({length: count}, (_, row) => Object.fromEntries(Object.keys(decoded).map((name) => {
    const value = decoded[name][row];
    return [name, value === null ? "" : decimals[name] === undefined ? String(value) : value.toFixed(decimals[name])];
  })));
}

let context;
let userDataDir;
before(async () => {
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "report-pages-browser-"));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    viewport: {width: 1400, height: 900},
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
});
after(async () => {
  await context.close();
  fs.rmSync(userDataDir, {recursive: true, force: true});
});

// Opens a page of the report and waits until it has drawn; every console
// error, page error, failed request and request that leaves file:// is
// collected in page.problems.
async function open(name, page) {
  const target = page || await context.newPage();
  if (!target.problems) {
    target.problems = [];
    target.on("console", (message) => { if (message.type() === "error") target.problems.push("console: " + message.text()); });
    target.on("pageerror", (error) => target.problems.push("page error: " + error.message));
    target.on("requestfailed", (request) => target.problems.push("failed request: " + request.url()));
    target.on("request", (request) => {
      if (!request.url().startsWith("file:")) target.problems.push("request elsewhere: " + request.url());
    });
  }
  await target.goto(pathToFileURL(path.join(reportDir, name)).href);
  await target.waitForSelector("body[data-ready]", {timeout: 30000});
  return target;
}

async function screenshot(page, name) {
  fs.mkdirSync(screensDir, {recursive: true});
  await page.screenshot({path: path.join(screensDir, name + ".png"), fullPage: true});
}

// The cab panel's reading of every column, and the frame it shows.
async function panelReading(page) {
  return page.evaluate(({columns, lamps}) => {
    const cab = document.querySelector(".cab");
    const reading = {frame: Number(cab.dataset.frame)};
    for (const column of columns) {
      const node = cab.querySelector(`[data-column="${column}"]`);
      reading[column] = lamps.includes(column) ? node.dataset.value : node.textContent.split(" ")[0];
    }
    return reading;
  }, {columns: PANEL_COLUMNS, lamps: LAMP_COLUMNS});
}

// The panel shows frames.csv's row of its frame: lamps as written, numbers
// to the decimals the panel gives.
function assertPanelIsRow(reading, row) {
  for (const column of PANEL_COLUMNS) {
    const expected = row[column];
    const shown = reading[column];
    if (expected === "") {
      assert.ok(shown === "" || shown === "\u2013", `${column} at frame ${reading.frame}: shown ${shown}, empty in frames.csv`);
    } else if (LAMP_COLUMNS.includes(column) || /^-?\d+$/.test(expected)) {
      assert.equal(shown, expected, `${column} at frame ${reading.frame}`);
    } else {
      assert.ok(Math.abs(Number(shown) - Number(expected)) <= 0.006, `${column} at frame ${reading.frame}: shown ${shown}, frames.csv ${expected}`);
    }
  }
}

function scenarioVerdict(scenario) {
  const check = fs.readFileSync(scenario.check, "utf8");
  const counts = check.match(/(\d+) errors?, (\d+) warnings?/);
  const expectations = fs.readFileSync(scenario.summary, "utf8").match(/Expectations: (\d+) of (\d+) met/);
  if (Number(counts[1]) > 0 || (expectations && expectations[1] !== expectations[2])) return "fail";
  return Number(counts[2]) > 0 ? "warn" : "pass";
}

function sweepVerdict(sweep) {
  const passes = readCsv(sweep.runs).filter((row) => Object.entries(row).some(([k, v]) => k.endsWith("_outcome") && v !== "stopped" && v !== "none"));
  return passes.length ? "fail" : "pass";
}

describe("every page", () => {
  test("loads from file:// with no console error, failed request or request elsewhere", async () => {
    const pages = fs.readdirSync(reportDir).filter((name) => name.endsWith(".html"));
    assert.ok(pages.length >= manifest.scenarios.length * 2 + manifest.sweeps.length + 1);
    const page = await context.newPage();
    for (const name of pages) {
      await open(name, page);
      assert.deepEqual(page.problems, [], name);
      const kind = await page.evaluate(() => document.body.dataset.kind);
      assert.ok(["overview", "run", "curves", "sweep"].includes(kind), name + " drew " + kind);
    }
    await page.close();
  });

  test("inlines the chart library the lockfile installs, and keeps its licence", () => {
    const installed = path.join(process.env.NPM_DIR, "node_modules/uplot");
    for (const [vendored, original] of [["uPlot.iife.min.js", "dist/uPlot.iife.min.js"], ["uPlot.min.css", "dist/uPlot.min.css"], ["uPlot.LICENSE", "LICENSE"]]) {
      assert.ok(fs.readFileSync(path.join(webDir, "vendor", vendored)).equals(fs.readFileSync(path.join(installed, original))),
        vendored + " differs from the installed package's " + original);
    }
    const html = fs.readFileSync(path.join(reportDir, "index.html"), "utf8");
    assert.ok(html.includes("Permission is hereby granted, free of charge"));
  });
});

describe("the overview", () => {
  test("has one row per scenario and sweep, with the verdicts of the simulator's files", async () => {
    const page = await open("index.html");
    const rows = await page.$$eval("tr[data-kind]", (trs) => trs.map((tr) => ({
      kind: tr.dataset.kind, name: tr.dataset.name, badge: tr.querySelector(".badge").dataset.result,
      href: tr.querySelector("a") ? tr.querySelector("a").getAttribute("href") : null})));
    assert.equal(rows.length, manifest.scenarios.length + manifest.sweeps.length);
    const expected = manifest.scenarios.map((s) => ({kind: "scenario", name: s.name, badge: scenarioVerdict(s), href: s.page}))
      .concat(manifest.sweeps.map((s) => ({kind: "sweep", name: s.name, badge: sweepVerdict(s), href: s.page})));
    assert.deepEqual(rows.slice().sort((a, b) => (a.kind + a.name).localeCompare(b.kind + b.name)),
      expected.sort((a, b) => (a.kind + a.name).localeCompare(b.kind + b.name)));
    const worst = ["fail", "warn", "pass"].find((result) => expected.some((row) => row.badge === result));
    assert.equal(await page.$eval(".verdict", (node) => node.dataset.result), worst);
    await screenshot(page, "overview");
    await page.close();
  });

  test("sorts a column on a click on its heading, both ways", async () => {
    const page = await open("index.html");
    const margins = () => page.$$eval("section:first-of-type tr[data-kind] td:nth-child(6)", (tds) => tds.map((td) => td.textContent));
    const numbers = (texts) => texts.map((text) => Number.parseFloat(text)).filter((value) => !Number.isNaN(value));
    await page.click("th:has-text('smallest stop margin')");
    const ascending = numbers(await margins());
    assert.deepEqual(ascending, ascending.slice().sort((a, b) => a - b));
    await page.click("th:has-text('smallest stop margin')");
    const descending = numbers(await margins());
    assert.deepEqual(descending, ascending.slice().reverse());
    await page.close();
  });

  test("opens a scenario's run page from its row", async () => {
    const page = await open("index.html");
    const scenario = manifest.scenarios[0];
    await Promise.all([page.waitForNavigation(), page.click(`tr[data-name="${scenario.name}"] a`)]);
    await page.waitForSelector("body[data-ready]");
    assert.equal(await page.evaluate(() => document.body.dataset.kind), "run");
    assert.equal((await page.textContent("h1")).startsWith(scenario.title), true);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

describe("the run page", () => {
  const scenario = manifest.scenarios.find((s) => s.name === "signal-stop");
  const frames = readCsv(scenario.frames);

  // A run with every frame (against frames.csv), and a sweep's kept run
  // with every n-th (against its page's own table: that it is the run the
  // sweep made is checked below).
  const kept = manifest.sweeps[0].keptRuns[0];
  const keptDoc = pageData(path.join(reportDir, kept.page));
  for (const {page: pageName, table, list, kinds} of [
    {page: scenario.page, table: frames, list: readCsv(scenario.events), kinds: ["approach", "brake-demand", "stop", "brake-demand-end"]},
    {page: kept.page, table: tableOfPage(keptDoc), list: keptDoc.events.map((e) => ({event: e.kind, time_s: String(e.timeS)})),
      kinds: ["brake-demand", "signal-passed-at-stop", "stop"].filter((kind) => keptDoc.events.some((e) => e.kind === kind))},
  ]) {
    test(`${pageName}: shows each event's frame in the cab panel as the table has it, and the frames after it`, async () => {
      const page = await open(pageName);
      for (const kind of kinds) {
        const event = list.find((e) => e.event === kind);
        assert.ok(event, kind);
        await page.click(`tr[data-kind="${kind}"]`);
        const reading = await panelReading(page);
        // The event's frame, or in a thinned table the last row before it.
        assert.ok(Number(table[reading.frame].time_s) <= Number(event.time_s) &&
          (reading.frame + 1 === table.length || Number(table[reading.frame + 1].time_s) > Number(event.time_s)), kind);
        assertPanelIsRow(reading, table[reading.frame]);
        for (let step = 1; step <= 3; step++) {
          await page.keyboard.press("ArrowRight");
          const next = await panelReading(page);
          assert.equal(next.frame, reading.frame + step);
          assertPanelIsRow(next, table[next.frame]);
        }
      }
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test("a sweep's kept run is the run the sweep made: its wheel, its margin before the signal, a thinned table", () => {
    const sweep = manifest.sweeps[0];
    const row = readCsv(sweep.runs).find((r) => Number(r.run) === kept.run);
    const signal = keptDoc.layout.signals[0];
    const stops = keptDoc.events.filter((e) => e.kind === "stop");
    const margin = Number(row[signal.name + "_margin_m"]);
    assert.ok(Math.abs(signal.positionM - stops[stops.length - 1].positionM - margin) < 0.006,
      `runs.csv has ${margin} m, the page ${signal.positionM - stops[stops.length - 1].positionM} m`);
    const wheel = keptDoc.summary.join("\n").match(/the plug-in drew (\d+) mm/);
    assert.equal(wheel[1], row.wheel_mm);
    assert.equal(keptDoc.sweepRun.run, kept.run);
    // The worst run of all, which passed the signal at stop.
    assert.equal(row.S1_outcome === "passed" || row.S1_outcome === "ran-through", true);
    assert.ok(keptDoc.frames.every > 1 && keptDoc.frames.count <= 2000);
    assert.equal(keptDoc.frames.count, Math.ceil(Number(row.frames) / keptDoc.frames.every));
  });

  test("reads the frame under the mouse on either axis, and keeps a clicked frame", async () => {
    const page = await open(scenario.page);
    for (const mode of ["distance", "time"]) {
      await page.click(`button[data-mode="${mode}"]`);
      const over = await page.$(".u-over");
      const box = await over.boundingBox();
      for (const share of [0.3, 0.55, 0.8]) {
        await page.mouse.move(box.x + box.width * share, box.y + box.height / 2);
        const reading = await panelReading(page);
        assertPanelIsRow(reading, frames[reading.frame]);
      }
      await page.mouse.click(box.x + box.width * 0.45, box.y + box.height / 2);
      const clicked = await panelReading(page);
      await page.mouse.move(box.x + box.width * 0.45, box.y + box.height + 300);
      assert.equal((await panelReading(page)).frame, clicked.frame, mode + ": the clicked frame stays when the mouse leaves");
      if (mode === "time") await screenshot(page, "run-time-axis");
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  });

  test("colours a signal by the state it shows at the cursor's time", async () => {
    const change = frames.findIndex((row) => /(^|;)signal S1 1($|;)/.test(row.inputs));
    assert.ok(change > 0, "the sample clears S1");
    const page = await open(scenario.page);
    const signal = async () => page.$eval('g.signal[data-signal="S1"]', (g) => ({state: g.dataset.state, fill: g.querySelector("circle").getAttribute("fill")}));
    await page.click('tr[data-kind="stop"]');
    let reading = await panelReading(page);
    assert.ok(reading.frame < change);
    const atStop = await signal();
    assert.equal(atStop.state, "0");
    while (reading.frame < change - 1) {
      await page.keyboard.press(change - 1 - reading.frame >= 100 ? "Shift+ArrowRight" : "ArrowRight");
      reading = await panelReading(page);
    }
    assert.equal((await signal()).state, "0", "at stop up to the frame before it clears");
    await page.keyboard.press("ArrowRight");
    const cleared = await signal();
    assert.equal(cleared.state, "1");
    assert.notEqual(cleared.fill, atStop.fill);
    await page.close();
  });

  test("replays the run from the cursor at the chosen rate", async () => {
    const page = await open(scenario.page);
    await page.click('button[data-rate="100"]');
    await page.click("text=\u25b6 play");
    await page.waitForTimeout(600);
    await page.click("text=pause");
    const reading = await panelReading(page);
    // 0.6 s at 100x is a minute of run time; the browser may lag behind.
    assert.ok(Number(reading.time_s) > 10, "replayed to " + reading.time_s + " s");
    await page.close();
  });

  test("draws the layout's findings and expectations where they apply", async () => {
    const page = await open(scenario.page);
    const expectations = await page.$$eval("g.expectation", (gs) => gs.length);
    const ranged = fs.readFileSync(scenario.summary, "utf8").split("\n").filter((line) => /line \d+: .* from -?[\d.]+ to -?[\d.]+ [ms]/.test(line)).length;
    assert.equal(expectations, ranged);
    await screenshot(page, "run");
    await page.close();
    const withFinding = manifest.scenarios.find((s) => /: (warning|error): /.test(fs.readFileSync(s.check, "utf8")));
    const findingPage = await open(withFinding.page);
    assert.ok(await findingPage.$$eval("g.finding", (gs) => gs.length) >= 1);
    assert.ok(await findingPage.$$eval("table.findings tbody tr", (trs) => trs.length) >= 1);
    await findingPage.close();
  });

  test("of a one-hour run at 60 frames a second loads and draws (time measured, not asserted)", async () => {
    const long = manifest.scenarios.find((s) => s.name === "mixed-route");
    const count = readCsv(long.frames).length;
    const page = await context.newPage();
    const times = [];
    for (let i = 0; i < 3; i++) {
      await open(long.page, page);
      times.push(await page.evaluate(() => Number(document.body.dataset.ready)));
    }
    const marks = await page.evaluate(() => performance.getEntriesByType("mark").map((m) => m.name + " " + Math.round(m.startTime) + " ms").join(", "));
    times.sort((a, b) => a - b);
    console.log(`# the ${count}-frame run page loaded and drew in ${times[1]} ms (median of ${times.join(", ")} ms; last: ${marks})`);
    assert.deepEqual(page.problems, []);
    await screenshot(page, "run-one-hour");
    await page.close();
  });
});

describe("the sweep page", () => {
  const sweep = manifest.sweeps[0];
  const runs = readCsv(sweep.runs);
  const axis = (name) => sweep.axes.findIndex((a) => a.name === name);
  const cellCount = (page) => page.$eval("canvas.heatmap", (c) => Number(c.dataset.cells));

  // Moves the mouse over a heatmap cell and returns the run it names.
  async function hoverCell(page, xi, yi) {
    const geometry = await page.$eval("canvas.heatmap", (c) => {
      const box = c.getBoundingClientRect();
      return {x: box.x, y: box.y, left: Number(c.dataset.plotLeft), top: Number(c.dataset.plotTop), rows: Number(c.dataset.rows),
        width: Number(c.dataset.cellWidth), height: Number(c.dataset.cellHeight)};
    });
    await page.mouse.move(geometry.x + geometry.left + (xi + 0.5) * geometry.width,
      geometry.y + geometry.top + (geometry.rows - 1 - yi + 0.5) * geometry.height);
    return {point: {x: geometry.x + geometry.left + (xi + 0.5) * geometry.width, y: geometry.y + geometry.top + (geometry.rows - 1 - yi + 0.5) * geometry.height},
      run: Number(await page.$eval(".info", (node) => node.dataset.run))};
  }

  // The worst run of a cell, from runs.csv: the smallest margin, the first
  // run among equals.
  function worstRun(filter) {
    const column = Object.keys(runs[0]).find((k) => k.endsWith("_margin_m"));
    let best = null;
    for (const row of runs) {
      if (!filter(row) || row[column] === "") continue;
      if (!best || Number(row[column]) < Number(best[column])) best = row;
    }
    return Number(best.run);
  }

  for (const pageName of [sweep.page, sweep.aggregatesPage]) {
    test(`${pageName === sweep.page ? "with every run's row" : "with the worst of each pair of axes only"}: redraws the heatmap with a cell for each pair of values when the axes change`, async () => {
      const page = await open(pageName);
      const sizes = sweep.axes.map((a) => a.values.length);
      const widest = sizes.map((n, i) => i).sort((a, b) => sizes[b] - sizes[a] || a - b);
      assert.equal(await cellCount(page), sizes[widest[0]] * sizes[widest[1]]);
      for (const [x, y] of [["frame", "brake-factor"], ["wheel", "entry-speed"], ["brake-factor", "frame"]]) {
        await page.selectOption('select[name="x"]', String(axis(x)));
        await page.selectOption('select[name="y"]', String(axis(y)));
        assert.equal(await cellCount(page), sizes[axis(x)] * sizes[axis(y)], x + " by " + y);
      }
      await page.selectOption('select[name="y"]', "-1");
      assert.equal(await cellCount(page), sizes[axis("brake-factor")]);
      // Each cell names the worst run of its values over every other axis.
      await page.selectOption('select[name="x"]', String(axis("entry-speed")));
      await page.selectOption('select[name="y"]', String(axis("frame")));
      const {run} = await hoverCell(page, 4, 2);
      const entry = sweep.axes[axis("entry-speed")];
      const frame = sweep.axes[axis("frame")];
      assert.equal(run, worstRun((row) => Number(row[entry.column]) === entry.values[4] && Number(row[frame.column]) === frame.values[2]));
      const fixedDisabled = await page.$eval(`select[name="fixed-${axis("brake-factor")}"]`, (s) => s.disabled);
      assert.equal(fixedDisabled, pageName !== sweep.page);
      if (pageName === sweep.page) {
        // Another axis fixed at a value: the worst among that value's runs.
        const brakes = sweep.axes[axis("brake-factor")];
        await page.selectOption(`select[name="fixed-${axis("brake-factor")}"]`, "3");
        const fixed = await hoverCell(page, 4, 2);
        assert.equal(fixed.run, worstRun((row) => Number(row[entry.column]) === entry.values[4] && Number(row[frame.column]) === frame.values[2] &&
          Number(row[brakes.column]) === brakes.values[3]));
        await screenshot(page, "sweep");
      } else {
        await screenshot(page, "sweep-without-rows");
      }
      assert.deepEqual(page.problems, []);
      await page.close();
    });
  }

  test("opens the run a cell names, and says so where no trace is kept", async () => {
    const kept = sweep.keptRuns[0];
    const row = runs.find((r) => Number(r.run) === kept.run);
    const page = await open(sweep.page);
    const x = Number(await page.$eval('select[name="x"]', (s) => s.value));
    const y = Number(await page.$eval('select[name="y"]', (s) => s.value));
    const index = (a) => sweep.axes[a].values.indexOf(Number(row[sweep.axes[a].column]));
    const cell = await hoverCell(page, index(x), index(y));
    assert.equal(cell.run, kept.run);
    await Promise.all([page.waitForNavigation(), page.mouse.click(cell.point.x, cell.point.y)]);
    await page.waitForSelector("body[data-ready]");
    assert.equal(await page.$eval(".sweep-run", (node) => Number(node.dataset.run)), kept.run);
    assert.ok((await page.textContent("h1")).includes("run " + kept.run));
    assert.deepEqual(page.problems, []);
    await screenshot(page, "sweep-run");
    await page.close();

    const sweepPage = await open(sweep.page);
    const keptRuns = new Set(sweep.keptRuns.map((k) => k.run));
    const sizes = [sweep.axes[x].values.length, sweep.axes[y].values.length];
    for (let xi = 0; xi < sizes[0]; xi++) {
      const other = await hoverCell(sweepPage, xi, 0);
      if (keptRuns.has(other.run)) continue;
      await sweepPage.mouse.click(other.point.x, other.point.y);
      assert.ok((await sweepPage.textContent(".info")).includes("Run " + other.run + " "));
      assert.ok(sweepPage.url().endsWith(sweep.page));
      break;
    }
    await sweepPage.close();
  });
});

describe("the curves page", () => {
  test("draws every target's curves and the layout strip", async () => {
    const scenario = manifest.scenarios.find((s) => s.name === "mixed-route");
    const page = await open(scenario.curvesPage);
    const labels = await page.$$eval(".u-legend .u-series .u-label", (nodes) => nodes.map((n) => n.textContent));
    const curves = fs.readFileSync(scenario.curves, "utf8")
      .split("\n").slice(1).filter((line) => line && !line.startsWith("line")).map((line) => line.split(",")[0]);
    for (const name of new Set(curves)) assert.ok(labels.some((label) => label.startsWith(name + " permitted")), name);
    assert.ok(await page.$$eval("g.signal", (gs) => gs.length) >= 1);
    // The layout strip's labels stay inside it, also the last mark's at the right end.
    const outside = await page.$eval("svg.strip", (svg) => {
      const right = svg.getBoundingClientRect().right;
      return [...svg.querySelectorAll("text")].filter((t) => t.getBoundingClientRect().right > right + 0.5).map((t) => t.textContent);
    });
    assert.deepEqual(outside, []);
    await screenshot(page, "curves");
    assert.deepEqual(page.problems, []);
    await page.close();
  });
});

describe("texts from shared files", () => {
  test("are embedded so that no text can end the data's script element", () => {
    const html = fs.readFileSync(path.join(reportDir, "hostile-run.html"), "utf8");
    assert.equal(html.match(/<\/script/gi).length, 3);
    assert.equal(html.match(/<!--/g), null);
  });

  test("in a scenario's and a sweep's titles, show as text on every page the report command makes, and run nothing", async () => {
    const page = await context.newPage();
    for (const name of manifest.hostile.commandPages) {
      await open(name, page);
      const seen = await page.evaluate(() => ({pwned: window.__pwned, images: document.querySelectorAll("img").length,
        scripts: document.querySelectorAll("script").length, text: document.body.textContent, title: document.title}));
      assert.equal(seen.pwned, undefined, name);
      assert.equal(seen.images, 0, name);
      assert.equal(seen.scripts, 3, name);
      const kind = await page.evaluate(() => document.body.dataset.kind);
      const shown = kind === "sweep" ? [manifest.hostile.sweepTitle] : kind === "overview"
        ? [manifest.hostile.title, manifest.hostile.sweepTitle] : [manifest.hostile.title];
      for (const text of shown) assert.ok(seen.text.includes(text), name + " shows " + text);
      if (kind === "run") assert.equal(seen.title, manifest.hostile.title);
      assert.deepEqual(page.problems, [], name);
    }
    await page.close();
  });

  for (const name of manifest.hostile.pages) {
    test(`${name}: holding markup and script, show as text and run nothing`, async () => {
      const page = await open(name);
      const seen = await page.evaluate(() => ({
        pwned: window.__pwned,
        images: document.querySelectorAll("img").length,
        scripts: document.querySelectorAll("script").length,
        title: document.title,
        heading: document.querySelector("h1").textContent,
        unsafeLinks: [...document.querySelectorAll("a[href]")].map((a) => a.getAttribute("href")).filter((href) => !/^[A-Za-z0-9_][A-Za-z0-9._-]*\.html|^#$/.test(href)),
      }));
      assert.equal(seen.pwned, undefined);
      assert.equal(seen.images, 0);
      assert.equal(seen.scripts, 3);
      assert.equal(seen.title, manifest.hostile.title);
      assert.ok(seen.heading.startsWith(manifest.hostile.title));
      assert.deepEqual(seen.unsafeLinks, []);
      assert.deepEqual(page.problems, []);
      if (name === "hostile-run.html") await screenshot(page, "hostile-run");
      await page.close();
    });
  }
});
