// Makes the report of the sample route for the browser tests: runs
// route_sim on every sample scenario (the run, its curve view and its
// layout check) and on the sample sweep, turns what they write into the
// pages' data documents (README.md), and writes the pages with
// report_page_write, the program's own page writer. It stands in for the
// simulator's report command until that command exists.
//
//   node fixture.mjs <route_sim> <report_page_write> <repository> <out folder>
//
// Besides the report it writes, for the tests: raw/ (the simulator's own
// files, to compare the pages with), hostile pages whose texts hold markup,
// a sweep page without rows (as for a sweep too large to keep them), and
// manifest.json.
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [routeSim, pageWriter, repository, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: node fixture.mjs <route_sim> <report_page_write> <repository> <out folder>");
  process.exit(2);
}
const scenarioDir = path.join(repository, "tools/sim/scenarios");
const SAMPLES = ["signal-stop", "speed-limit", "restricted-zone", "release-switch", "vigilance", "mixed-route", "margins"];
const SWEEPS = ["signal-stop"];
// Every n-th frame of a sweep's kept run goes into its page.
const KEPT_RUN_EVERY = 4;
const KEPT_RUNS = 12;
const MARGIN_WARN_M = 10;
// Type 5 beacons closer than this to their signal brake at once and set
// a restricted zone of RESTRICTED_ZONE_M at 15 km/h.
const RESTRICTED_ZONE_TRIGGER_M = 50;
const RESTRICTED_ZONE_M = 80;
const RESTRICTED_ZONE_KMH = 15;

const rawDir = path.join(outDir, "raw");
const dataDir = path.join(outDir, "data");
fs.rmSync(outDir, {recursive: true, force: true});
fs.mkdirSync(rawDir, {recursive: true});
fs.mkdirSync(dataDir, {recursive: true});

function sim(args, okCodes = [0]) {
  try {
    return execFileSync(routeSim, args, {encoding: "utf8", stdio: ["ignore", "pipe", "pipe"]});
  } catch (error) {
    if (okCodes.includes(error.status)) return error.stdout;
    throw new Error("route_sim " + args.join(" ") + " failed: " + error.stderr);
  }
}

// --- reading the simulator's files -------------------------------------

function readCsv(file) {
  const lines = fs.readFileSync(file, "utf8").split("\n").filter((line) => line !== "");
  const header = lines[0].split(",");
  const rows = lines.slice(1).map((line) => {
    const cells = line.split(",");
    // The last column (inputs) may hold commas of its own.
    if (cells.length > header.length) cells.splice(header.length - 1, cells.length, cells.slice(header.length - 1).join(","));
    return cells;
  });
  return {header, rows};
}

function parseScenario(file) {
  const layout = {signals: [], beacons: [], marks: [], gradients: [], lineSpeeds: []};
  const settings = {};
  let title = "";
  fs.readFileSync(file, "utf8").split("\n").forEach((raw, index) => {
    const line = raw.replace(/#.*/, "").trim();
    const words = line.split(/\s+/);
    const number = (word) => Number(word);
    const lineNumber = index + 1;
    if (words[0] === "title") title = line.slice(6).trim();
    else if (words[0] === "signal" && words[2] === "at") {
      const state = words[5] === "stop" ? 0 : words[5] === "clear" ? 1 : number(words[5]);
      layout.signals.push({name: words[1], positionM: number(words[3]), initial: state, line: lineNumber});
    } else if (words[0] === "mark") layout.marks.push({name: words[1], positionM: number(words[3]), line: lineNumber});
    else if (words[0] === "gradient") layout.gradients.push({fromM: number(words[1]), permille: number(words[3])});
    else if (words[0] === "line-speed") {
      const from = words.indexOf("from");
      layout.lineSpeeds.push({fromM: from > 0 ? number(words[from + 1]) : null, speedKmh: number(words[1])});
    } else if (words[0] === "beacon") {
      const beacon = {positionM: number(words[1]), type: null, signal: null, state: null, distanceM: null, payload: 0, line: lineNumber};
      for (let i = 3; i < words.length; i++) {
        if (words[i] === "type") beacon.type = number(words[++i]);
        else if (words[i] === "signal") {
          const value = words[++i];
          if (value === "stop") beacon.state = 0;
          else if (value === "clear") beacon.state = 1;
          else if (/^-?\d+$/.test(value)) beacon.state = number(value);
          else beacon.signal = value;
        } else if (words[i] === "distance") beacon.distanceM = number(words[++i]);
        else if (words[i] === "payload") beacon.payload = number(words[++i]);
      }
      layout.beacons.push(beacon);
    } else if (words[0] === "setting") settings[words[1]] = number(words[2]);
  });
  for (const beacon of layout.beacons) {
    const signal = layout.signals.find((s) => s.name === beacon.signal);
    if (signal && beacon.distanceM === null) beacon.distanceM = signal.positionM - beacon.positionM;
  }
  layout.gradients.sort((a, b) => a.fromM - b.fromM);
  return {title, layout, settings};
}

function parseCheck(text) {
  const findings = [];
  for (const line of text.split("\n")) {
    const found = line.match(/^.*?:(\d+): (error|warning): (.*) \[([a-z-]+)\]$/);
    if (found) {
      const position = found[3].match(/at (-?\d+(?:\.\d+)?) m/);
      const subject = found[3].split(": ")[0];
      findings.push({rule: found[4], severity: found[2], positionM: position ? Number(position[1]) : null,
        subject, text: found[3], fix: null, line: Number(found[1])});
    } else if (/^\s+fix: /.test(line) && findings.length) {
      findings[findings.length - 1].fix = line.replace(/^\s+fix: /, "");
    }
  }
  return findings;
}

function parseExpectations(summaryLines) {
  const expectations = [];
  for (const line of summaryLines) {
    const found = line.match(/^\s+(met|NOT MET):\s+line (\d+): (.*?)(?: \((.*)\))?$/);
    if (!found) continue;
    const range = found[3].match(/from (-?[\d.]+) to (-?[\d.]+) (m|s)/);
    expectations.push({line: Number(found[2]), text: found[3], met: found[1] === "met",
      range: range ? {from: Number(range[1]), to: Number(range[2]), unit: range[3]} : null, measured: found[4] || ""});
  }
  return expectations;
}

// The curve view: each target's rows, and the limit sections its chart
// script shades.
function readCurves(dir) {
  const {header, rows} = readCsv(path.join(dir, "curves.csv"));
  const column = (name) => header.indexOf(name);
  const groups = new Map();
  for (const row of rows) {
    if (row[column("kind")] === "line" || row[column("curve")] === "curve") continue;
    const key = row[column("curve")];
    if (!groups.has(key)) groups.set(key, {name: key, kind: row[column("kind")], rows: []});
    groups.get(key).rows.push(row);
  }
  const curves = [];
  for (const group of groups.values()) {
    const values = (name) => group.rows.map((row) => (row[column(name)] === "" ? null : Number(row[column(name)])));
    const position = values("position_m");
    const distance = values("distance_m");
    curves.push({
      name: group.name, kind: group.kind, pointM: round(position[0] + distance[0], 3), count: group.rows.length,
      columns: {
        position_m: encodeNumbers(position, 1000), distance_m: encodeNumbers(distance, 1000),
        permitted_kmh: encodeNumbers(values("permitted_kmh"), 1000), warning_kmh: encodeNumbers(values("warning_kmh"), 1000),
        release_kmh: encodeNumbers(values("release_kmh"), 1000),
      },
    });
  }
  const script = fs.readFileSync(path.join(dir, "curves.gp"), "utf8");
  const shaded = [...script.matchAll(/rect from (-?[\d.]+), graph 0 to (-?[\d.]+), graph 1/g)].map((m) => [Number(m[1]), Number(m[2])]);
  const limits = [];
  for (const curve of curves.filter((c) => c.kind === "limit")) {
    const speed = Number(curve.name.match(/^([\d.]+) km\/h/)[1]);
    const section = shaded.find(([from]) => Math.abs(from - curve.pointM) < 0.01);
    if (section) limits.push({fromM: section[0], toM: section[1], speedKmh: speed, line: null});
  }
  return {curves, limits};
}

// --- columns --------------------------------------------------------------

function round(value, decimals) {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

// The smaller of the two encodings: running sums of integer steps in
// 1/scale, or a change list.
function encodeNumbers(values, scale) {
  const delta = [];
  let last = 0;
  for (const value of values) {
    if (value === null || Number.isNaN(value)) {
      delta.push(null);
      continue;
    }
    const scaled = Math.round(value * scale);
    delta.push(scaled - last);
    last = scaled;
  }
  const changes = [];
  values.forEach((value, index) => {
    const v = value === null || Number.isNaN(value) ? null : round(value, Math.round(Math.log10(scale)));
    if (changes.length === 0 || changes[changes.length - 1][1] !== v) changes.push([index, v]);
  });
  const deltaSize = JSON.stringify(delta).length;
  const changesSize = JSON.stringify(changes).length;
  return changesSize < deltaSize ? {changes} : {delta, scale};
}

function encodeTexts(values) {
  const at = [];
  values.forEach((value, index) => { if (value) at.push([index, value]); });
  return {at};
}

const FRAME_SCALES = {time_s: 1000, position_m: 100, speed_kmh: 100, pattern_bar_kmh: 100, permitted_kmh: 1000};
const TEXT_COLUMNS = new Set(["sounds", "inputs"]);

function encodeFrames(file, every) {
  const {header, rows} = readCsv(file);
  const columns = {};
  header.forEach((name, c) => {
    const cells = rows.map((row) => row[c]);
    if (TEXT_COLUMNS.has(name)) columns[name] = encodeTexts(cells);
    else columns[name] = encodeNumbers(cells.map((cell) => (cell === "" ? null : Number(cell))), FRAME_SCALES[name] || 1);
  });
  return {table: {count: rows.length, every, columns}, header, rows};
}

// --- documents ---------------------------------------------------------------

function signalStates(layout, frames) {
  const inputs = frames.header.indexOf("inputs");
  const time = frames.header.indexOf("time_s");
  return layout.signals.map((signal) => {
    const states = [[0, signal.initial]];
    for (const row of frames.rows) {
      for (const call of (row[inputs] || "").split(";")) {
        const found = call.match(/^signal (\S+) (-?\d+)$/);
        if (found && found[1] === signal.name) states.push([Number(row[time]), Number(found[2])]);
      }
    }
    return {name: signal.name, positionM: signal.positionM, states, line: signal.line};
  });
}

function restrictedZones(layout) {
  return layout.beacons.filter((b) => b.type === 5 && b.distanceM !== null && b.distanceM < RESTRICTED_ZONE_TRIGGER_M)
    .map((b) => ({fromM: b.positionM, toM: b.positionM + RESTRICTED_ZONE_M, speedKmh: RESTRICTED_ZONE_KMH, line: b.line}));
}

function pageLayout(scenario, curvesView, frames) {
  const layout = scenario.layout;
  const lineSpeeds = layout.lineSpeeds.slice().sort((a, b) => (a.fromM === null ? -Infinity : a.fromM) - (b.fromM === null ? -Infinity : b.fromM));
  return {
    signals: frames ? signalStates(layout, frames) : layout.signals.map((s) => ({name: s.name, positionM: s.positionM, states: [[0, s.initial]], line: s.line})),
    targets: curvesView.curves.map((c) => ({name: c.name, kind: c.kind, pointM: c.pointM})),
    beacons: layout.beacons,
    limits: curvesView.limits,
    restrictedZones: restrictedZones(layout),
    gradients: layout.gradients,
    lineSpeeds,
    marks: layout.marks,
  };
}

function resultOf(findings, expectations, ran) {
  if (!ran || findings.some((f) => f.severity === "error") || expectations.some((e) => !e.met)) return "fail";
  return findings.length ? "warn" : "pass";
}

function eventsOf(file, time) {
  return readCsv(file).rows.map((row) => {
    const at = Number(row[0]);
    let frame = 0;
    while (frame + 1 < time.length && time[frame + 1] <= at + 1e-9) frame++;
    return {kind: row[3], timeS: at, positionM: Number(row[1]), speedKmh: Number(row[2]), detail: row[4] || "", frame};
  });
}

function highestOverspeed(frames, layout) {
  const pos = frames.header.indexOf("position_m");
  const speed = frames.header.indexOf("speed_kmh");
  const time = frames.header.indexOf("time_s");
  let top = null;
  for (const section of layout.limits.concat(layout.restrictedZones)) {
    for (const row of frames.rows) {
      const x = Number(row[pos]);
      if (x < section.fromM || x > section.toM) continue;
      const over = Math.max(0, Number(row[speed]) - section.speedKmh);
      if (!top || over > top.kmh) top = {kmh: round(over, 2), positionM: x, timeS: Number(row[time]), speedKmh: section.speedKmh};
    }
  }
  return top;
}

function smallestStopMargin(summaryLines) {
  let smallest = null;
  for (const line of summaryLines) {
    const found = line.match(/^\s+(signal|mark) (\S+) at [\d.]+ m: stood ([\d.]+) m before it/);
    if (found && (!smallest || Number(found[3]) < smallest.valueM)) smallest = {valueM: Number(found[3]), subject: found[1] + " " + found[2]};
  }
  return smallest;
}

function writeDoc(name, doc) {
  const file = path.join(dataDir, name + ".json");
  fs.writeFileSync(file, JSON.stringify(doc));
  execFileSync(pageWriter, [file, path.join(outDir, name + ".html")]);
}

const overviewLink = {text: "Route report", href: "index.html"};

function runDocument(name, scenarioFile, runDir, curvesDir, findings, every, extra) {
  const scenario = parseScenario(scenarioFile);
  const curvesView = readCurves(curvesDir);
  const frames = encodeFrames(path.join(runDir, "frames.csv"), every);
  const time = frames.rows.map((row) => Number(row[0]));
  const summary = fs.readFileSync(path.join(runDir, "summary.txt"), "utf8").split("\n").filter((l) => l !== "");
  const expectations = parseExpectations(summary);
  const layout = pageLayout(scenario, curvesView, frames);
  const doc = Object.assign({
    format: 1, kind: "run", name, title: scenario.title,
    scenarioFile: path.relative(repository, scenarioFile),
    plugin: (summary.find((l) => l.includes("plug-in:")) || "").replace(/^\s*plug-in: /, ""),
    links: [overviewLink],
    result: resultOf(findings, expectations, true),
    settings: scenario.settings,
    frames: frames.table,
    layout,
    curves: curvesView.curves,
    findings,
    expectations,
    events: eventsOf(path.join(runDir, "events.csv"), time),
    summary,
  }, extra || {});
  return {doc, frames, summary, layout};
}

// --- the sample route ----------------------------------------------------------

const overview = {format: 1, kind: "overview", title: "Route report: the sample route", folder: "tools/sim/scenarios",
  links: [], scenarios: [], sweeps: []};
const manifest = {scenarios: [], sweeps: [], pages: {}};

for (const name of SAMPLES) {
  const scenarioFile = path.join(scenarioDir, name + ".scn");
  const runDir = path.join(rawDir, "run-" + name);
  const curvesDir = path.join(rawDir, "curves-" + name);
  sim(["--quiet", scenarioFile, runDir], [0, 1]);
  sim(["curves", scenarioFile, curvesDir]);
  const checkText = sim(["check", scenarioFile], [0, 1]);
  fs.writeFileSync(path.join(rawDir, "check-" + name + ".txt"), checkText);
  const findings = parseCheck(checkText);
  const {doc, frames, summary, layout} = runDocument(name, scenarioFile, runDir, curvesDir, findings, 1);
  writeDoc("run-" + name, doc);
  const scenario = parseScenario(scenarioFile);
  writeDoc("curves-" + name, {format: 1, kind: "curves", name, title: scenario.title + ": curves of the plug-in",
    scenarioFile: doc.scenarioFile, links: [overviewLink, {text: name, href: "run-" + name + ".html"}],
    result: doc.result, settings: scenario.settings, layout: Object.assign({}, layout, {signals: layout.signals.map((s) => Object.assign({}, s, {states: [s.states[0]]}))}),
    curves: doc.curves, findings});
  const events = doc.events;
  const durationLine = summary[2] || "";
  const duration = durationLine.match(/([\d.]+) s; from (-?[\d.]+) m to (-?[\d.]+) m, final speed (-?[\d.]+) km\/h/);
  overview.scenarios.push({
    name, title: scenario.title, file: doc.scenarioFile, page: "run-" + name + ".html", curvesPage: "curves-" + name + ".html",
    result: doc.result,
    check: {errors: findings.filter((f) => f.severity === "error").length, warnings: findings.filter((f) => f.severity === "warning").length,
      worst: findings.slice().sort((a, b) => (a.severity === "error" ? 0 : 1) - (b.severity === "error" ? 0 : 1))[0] || null},
    outcome: {ran: true, durationS: duration ? Number(duration[1]) : null, endPositionM: duration ? Number(duration[3]) : null,
      endSpeedKmh: duration ? Number(duration[4]) : null, frames: frames.rows.length,
      interventions: events.filter((e) => e.kind === "brake-demand").length,
      emergencies: events.filter((e) => e.kind === "emergency").length,
      signalsPassedAtStop: events.filter((e) => e.kind === "signal-passed-at-stop").length},
    expectations: {met: doc.expectations.filter((e) => e.met).length, total: doc.expectations.length},
    smallestStopMargin: smallestStopMargin(summary),
    highestOverspeed: highestOverspeed(frames, layout),
  });
  manifest.scenarios.push({name, page: "run-" + name + ".html", curvesPage: "curves-" + name + ".html", title: scenario.title,
    frames: path.join(runDir, "frames.csv"), events: path.join(runDir, "events.csv"), summary: path.join(runDir, "summary.txt"),
    check: path.join(rawDir, "check-" + name + ".txt")});
}

// --- the sample sweep -----------------------------------------------------------

const UNIT_SUFFIXES = [["_kmh", "km/h"], ["_ms", "ms"], ["_mm", "mm"], ["_m", "m"], ["_percent", "%"], ["_permille", "\u2030"]];

// A scenario for one run of a sweep, from the axes this stand-in knows
// (the wheel diameter, drawn by the plug-in, it cannot choose).
function deriveScenario(text, values) {
  let lines = text.split("\n");
  const shift = values.layout_shift_m || 0;
  const moved = (word) => String(Number(word) + shift);
  lines = lines.map((raw) => {
    const line = raw.replace(/#.*/, "");
    const words = line.trim().split(/\s+/);
    if (shift && words[0] === "signal" && words[2] === "at") words[3] = moved(words[3]);
    else if (shift && (words[0] === "mark") && words[2] === "at") words[3] = moved(words[3]);
    else if (shift && (words[0] === "beacon" || words[0] === "gradient")) words[1] = moved(words[1]);
    else if (shift && words[0] === "at" && words[2] === "m") words[1] = moved(words[1]);
    else if (shift && words[0] === "end" && words[2] === "m") words[1] = moved(words[1]);
    else if (shift && words[0] === "expect" && words.includes("from") && words[words.length - 1] === "m") {
      const from = words.indexOf("from");
      words[from + 1] = moved(words[from + 1]);
      words[from + 3] = moved(words[from + 3]);
    }
    else if (isFinite(values.frame_ms) && words[0] === "frame") return "frame " + values.frame_ms + " ms";
    else if (isFinite(values.brake_percent) && words[0] === "vehicle" && (words[1] === "brakes" || words[1] === "emergency")) {
      return words.map((w) => (/^[\d.]+$/.test(w) ? String(round(Number(w) * values.brake_percent / 100, 6)) : w)).join(" ");
    } else return raw;
    return words.join(" ");
  });
  if (isFinite(values.entry_speed_kmh)) {
    const v = values.entry_speed_kmh;
    const cruise = (text.match(/\bhold (\d+(?:\.\d+)?)/) || [])[1];
    lines = lines.map((line) => {
      if (/^\s*start\b/.test(line)) return "start position 0 speed " + v + " power 0 brake 0 reverser forward doors closed";
      return cruise ? line.replace(new RegExp("\\bhold " + cruise + "\\b"), "hold " + v) : line;
    });
    lines.push("at 0 s hold " + v);
  }
  return lines.join("\n");
}

for (const name of SWEEPS) {
  const sweepFile = path.join(scenarioDir, name + ".sweep");
  const sweepDir = path.join(rawDir, "sweep-" + name);
  sim(["sweep", "--quiet", sweepFile, sweepDir], [0, 1]);
  const sweepText = fs.readFileSync(sweepFile, "utf8");
  const scenarioFile = path.join(scenarioDir, sweepText.match(/^scenario (\S+)/m)[1]);
  const title = (sweepText.match(/^title (.*)$/m) || [null, name])[1].trim();
  const axisNames = [...sweepText.matchAll(/^axis (\S+)/gm)].map((m) => m[1]);
  const {header, rows} = readCsv(path.join(sweepDir, "runs.csv"));
  const axisColumns = header.slice(1, 1 + axisNames.length);
  const axes = axisColumns.map((column, index) => {
    const values = [];
    const c = header.indexOf(column);
    for (const row of rows) if (!values.includes(Number(row[c]))) values.push(Number(row[c]));
    const unit = (UNIT_SUFFIXES.find(([suffix]) => column.endsWith(suffix)) || [null, ""])[1];
    return {name: axisNames[index], column, unit, values};
  });
  const tolerance = Number((sweepText.match(/^tolerance ([\d.]+)/m) || [null, 0])[1]);
  const measures = header.filter((h) => h.endsWith("_margin_m")).map((id) => ({id, kind: "margin", subject: id.replace(/_margin_m$/, ""),
    unit: "m", worst: "min", badBelow: 0, warnBelow: MARGIN_WARN_M}))
    .concat(header.filter((h) => /^limit_line\d+_overspeed_kmh$/.test(h)).map((id) => ({id, kind: "overspeed",
      subject: "limit (line " + id.match(/\d+/)[0] + ")", unit: "km/h", worst: "max", badAbove: tolerance, warnAbove: 0})));
  const cell = (row, column) => (row[header.indexOf(column)] === "" ? null : Number(row[header.indexOf(column)]));
  const axisIndex = rows.map((row) => axes.map((axis) => axis.values.indexOf(cell(row, axis.column))));
  const OUTCOMES = ["stopped", "passed", "ran-through", "none"];
  const columns = {run: encodeNumbers(rows.map((row) => cell(row, "run")), 1)};
  axes.forEach((axis, a) => { columns[axis.column] = encodeNumbers(axisIndex.map((indexes) => indexes[a]), 1); });
  for (const column of header.slice(1 + axisNames.length)) {
    if (column.endsWith("_outcome")) columns[column] = encodeNumbers(rows.map((row) => OUTCOMES.indexOf(row[header.indexOf(column)])), 1);
    else columns[column] = encodeNumbers(rows.map((row) => cell(row, column)), column.endsWith("_kmh") || column.endsWith("_m") ? 100 : 1);
  }
  // The worst of every axis and pair of axes, for pages without rows.
  const cells = {};
  for (const measure of measures) {
    const worse = (a, b) => a !== null && (b === null || (measure.worst === "max" ? a > b : a < b));
    const bad = (v) => v !== null && (measure.kind === "margin" ? v < measure.badBelow : v > measure.badAbove);
    const aggregate = (size, indexOf) => {
      const out = {worst: new Array(size).fill(null), run: new Array(size).fill(null), runs: new Array(size).fill(0), bad: new Array(size).fill(0)};
      rows.forEach((row, r) => {
        const k = indexOf(r);
        const value = cell(row, measure.id);
        out.runs[k]++;
        if (bad(value)) out.bad[k]++;
        if (worse(value, out.worst[k])) {
          out.worst[k] = value;
          out.run[k] = cell(row, "run");
        }
      });
      return out;
    };
    const single = {};
    const pairs = {};
    axes.forEach((axis, a) => {
      single[a] = aggregate(axis.values.length, (r) => axisIndex[r][a]);
      for (let b = a + 1; b < axes.length; b++) {
        pairs[a + "," + b] = aggregate(axis.values.length * axes[b].values.length, (r) => axisIndex[r][a] * axes[b].values.length + axisIndex[r][b]);
      }
    });
    cells[measure.id] = {single, pairs};
  }
  // The runs kept with a trace: for each value of the axis with the most
  // values, its worst run over every other axis, worst first.
  const byValues = axes.map((axis, i) => i).sort((a, b) => axes[b].values.length - axes[a].values.length || a - b);
  const widest = byValues[0];
  const single = cells[measures[0].id].single[widest];
  const keptRuns = single.run.map((run, k) => ({run, value: single.worst[k], k})).filter((c) => c.run !== null)
    .sort((a, b) => (measures[0].worst === "max" ? b.value - a.value : a.value - b.value)).slice(0, KEPT_RUNS)
    .map((c) => ({run: c.run, page: "sweep-" + name + "-run-" + c.run + ".html",
      values: Object.fromEntries(axes.map((axis) => [axis.column, cell(rows.find((r) => cell(r, "run") === c.run), axis.column)])),
      why: "the worst at " + axes[widest].name + " " + axes[widest].values[c.k] + (axes[widest].unit ? " " + axes[widest].unit : "")}));
  const summary = fs.readFileSync(path.join(sweepDir, "summary.txt"), "utf8").split("\n").filter((l) => l !== "");
  const runsLine = summary.find((l) => l.startsWith("Runs:")) || "";
  const runsFound = runsLine.match(/Runs: (\d+) of the (\d+) combinations, (\d+) frames/);
  const passes = rows.filter((row) => header.some((h, c) => h.endsWith("_outcome") && (row[c] === "passed" || row[c] === "ran-through"))).length;
  const overspeeds = rows.filter((row) => measures.some((m) => m.kind === "overspeed" && cell(row, m.id) !== null && cell(row, m.id) > tolerance)).length;
  const sweepPageName = "sweep-" + name;
  const doc = {format: 1, kind: "sweep", name, title, sweepFile: path.relative(repository, sweepFile), scenarioFile: path.relative(repository, scenarioFile),
    links: [overviewLink], result: passes || overspeeds ? "fail" : "pass",
    runs: rows.length, combinations: runsFound ? Number(runsFound[2]) : rows.length, frames: runsFound ? Number(runsFound[3]) : null,
    tolerance, axes, measures, outcomes: OUTCOMES, rows: {count: rows.length, columns}, cells, keptRuns, summary};
  writeDoc(sweepPageName, doc);
  // The same sweep as a page for a sweep too large to keep its rows.
  writeDoc(sweepPageName + "-aggregates", Object.assign({}, doc, {rows: null, title: title + " (without rows)"}));

  // Each kept run's page: the run again, with a table, every n-th frame.
  const scenarioText = fs.readFileSync(scenarioFile, "utf8");
  for (const kept of keptRuns) {
    const row = rows.find((r) => cell(r, "run") === kept.run);
    const values = {};
    for (const axis of axes) values[axis.column] = cell(row, axis.column);
    const derived = path.join(rawDir, "sweep-" + name + "-run-" + kept.run + ".scn");
    fs.writeFileSync(derived, deriveScenario(scenarioText, values));
    const runDir = path.join(rawDir, "sweep-" + name + "-run-" + kept.run);
    const curvesDir = runDir + "-curves";
    sim(["--quiet", "--table=every", String(KEPT_RUN_EVERY), derived, runDir], [0, 1]);
    sim(["curves", derived, curvesDir]);
    const findings = parseCheck(sim(["check", derived], [0, 1]));
    const {doc: runDoc} = runDocument("sweep-" + name + "-run-" + kept.run, derived, runDir, curvesDir, findings, KEPT_RUN_EVERY, {
      title: title + ": run " + kept.run,
      scenarioFile: path.relative(repository, scenarioFile),
      links: [overviewLink, {text: name, href: sweepPageName + ".html"}],
      sweepRun: {sweep: name, run: kept.run, values: axes.map((axis) => ({axis: axis.name, column: axis.column, value: values[axis.column], unit: axis.unit}))},
    });
    writeDoc(kept.page.replace(/\.html$/, ""), runDoc);
  }

  const smallest = rows.reduce((best, row) => {
    const value = cell(row, measures[0].id);
    return value !== null && (!best || value < best.valueM) ? {valueM: value, subject: measures[0].subject, run: cell(row, "run"),
      values: Object.fromEntries(axes.filter((a) => a.values.length > 1).map((a) => [a.column, cell(row, a.column)]))} : best;
  }, null);
  overview.sweeps.push({name, title, file: doc.sweepFile, page: sweepPageName + ".html", result: doc.result,
    runs: rows.length, combinations: doc.combinations, passesAtStop: passes, limitOverspeeds: overspeeds, smallestMargin: smallest});
  manifest.sweeps.push({name, page: sweepPageName + ".html", aggregatesPage: sweepPageName + "-aggregates.html", runs: path.join(sweepDir, "runs.csv"),
    summary: path.join(sweepDir, "summary.txt"), axes: axes.map((a) => ({name: a.name, column: a.column, values: a.values})), keptRuns});
}

writeDoc("index", overview);

// --- hostile texts ------------------------------------------------------------------

const HOSTILE = {
  title: "<script>window.__pwned = 1</script> \"><img src=x onerror=\"window.__pwned=2\"> </title><!-- end",
  name: "\"><img src=x onerror=window.__pwned=3>",
  text: "</script><script>window.__pwned = 4</script><!--",
  href: "javascript:window.__pwned=5",
};
const read = (name) => JSON.parse(fs.readFileSync(path.join(dataDir, name + ".json"), "utf8"));
{
  const doc = read("run-signal-stop");
  doc.title = HOSTILE.title;
  doc.scenarioFile = HOSTILE.text;
  doc.links = [{text: HOSTILE.name, href: HOSTILE.href}, {text: HOSTILE.text, href: "../outside.html"}];
  doc.layout.signals[0].name = HOSTILE.name;
  doc.layout.marks.push({name: HOSTILE.title, positionM: 1500});
  doc.findings.push({rule: HOSTILE.name, severity: "error", positionM: 1550, subject: HOSTILE.text, text: HOSTILE.title, fix: HOSTILE.text, line: 1});
  doc.events[1].detail = HOSTILE.text;
  doc.events[1].kind = HOSTILE.name;
  doc.expectations[0].text = HOSTILE.title;
  doc.summary.push(HOSTILE.text);
  writeDoc("hostile-run", doc);
}
{
  const doc = read("curves-mixed-route");
  doc.title = HOSTILE.title;
  doc.layout.signals[0].name = HOSTILE.name;
  doc.curves[0].name = HOSTILE.text;
  writeDoc("hostile-curves", doc);
}
{
  const doc = read("sweep-signal-stop");
  doc.title = HOSTILE.title;
  doc.axes[0].name = HOSTILE.name;
  doc.measures[0].subject = HOSTILE.text;
  doc.keptRuns.push({run: 1, page: HOSTILE.href, why: HOSTILE.text});
  writeDoc("hostile-sweep", doc);
}
{
  const doc = read("index");
  doc.title = HOSTILE.title;
  doc.scenarios[0].name = HOSTILE.name;
  doc.scenarios[0].title = HOSTILE.text;
  doc.scenarios[0].page = HOSTILE.href;
  doc.scenarios[1].curvesPage = "../" + doc.scenarios[1].curvesPage;
  doc.sweeps[0].smallestMargin.values = {[HOSTILE.name]: HOSTILE.text};
  writeDoc("hostile-index", doc);
}
manifest.hostile = {pages: ["hostile-run.html", "hostile-curves.html", "hostile-sweep.html", "hostile-index.html"], title: HOSTILE.title};
fs.writeFileSync(path.join(outDir, "manifest.json"), JSON.stringify(manifest, null, 1));
console.log("fixture: " + SAMPLES.length + " scenarios, " + SWEEPS.length + " sweep(s) in " + outDir);
