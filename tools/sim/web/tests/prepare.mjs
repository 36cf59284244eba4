// Makes what the browser tests read: the sample route's report, made by
// `route_sim report` from every sample scenario and the sample sweep; the
// simulator's own files of the same scenarios and sweep (raw/), to compare
// the pages with; the reports of a scenario and a sweep whose titles hold
// markup; and, through the program's page writer, pages whose texts the
// scenario reader would refuse (signal and mark names, findings, links)
// and a sweep page without rows (as for a sweep too large to keep them).
//
//   node prepare.mjs <route_sim> <report_page_write> <repository> <out folder>
//
// Writes manifest.json: which pages and files the tests read.
import {execFileSync} from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {pageData} from "./page-data.mjs";

const [routeSim, pageWriter, repository, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (process.argv.length < 6) {
  console.error("usage: node prepare.mjs <route_sim> <report_page_write> <repository> <out folder>");
  process.exit(2);
}
const scenarioDir = path.join(repository, "tools/sim/scenarios");
const reportDir = path.join(outDir, "report");
const rawDir = path.join(reportDir, "raw");

function sim(args, okCodes = [0]) {
  try {
    return execFileSync(routeSim, args, {encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], cwd: repository});
  } catch (error) {
    if (okCodes.includes(error.status)) return error.stdout;
    throw new Error("route_sim " + args.join(" ") + " failed: " + error.stderr);
  }
}

function writePage(name, doc) {
  const file = path.join(outDir, "data-" + name + ".json");
  fs.writeFileSync(file, JSON.stringify(doc));
  execFileSync(pageWriter, [file, path.join(reportDir, name + ".html")]);
}

fs.rmSync(outDir + "/report", {recursive: true, force: true});
fs.rmSync(outDir + "/hostile", {recursive: true, force: true});
fs.mkdirSync(outDir, {recursive: true});

// The report, as a route author makes it (in the repository, so that the
// pages name the files as they are named there).
sim(["report", "--quiet", "tools/sim/scenarios", reportDir]);
fs.mkdirSync(rawDir);
const overview = pageData(path.join(reportDir, "index.html"));

// The simulator's own files of every scenario and the sweep.
const manifest = {scenarios: [], sweeps: [], pages: {}};
for (const row of overview.scenarios) {
  const scenarioFile = path.join(scenarioDir, row.name + ".scn");
  const runDir = path.join(rawDir, "run-" + row.name);
  const curvesDir = path.join(rawDir, "curves-" + row.name);
  sim(["--quiet", scenarioFile, runDir], [0, 1]);
  sim(["curves", scenarioFile, curvesDir]);
  const check = path.join(rawDir, "check-" + row.name + ".txt");
  fs.writeFileSync(check, sim(["check", scenarioFile], [0, 1]));
  manifest.scenarios.push({name: row.name, page: row.page, curvesPage: row.curvesPage, title: row.title,
    frames: path.join(runDir, "frames.csv"), events: path.join(runDir, "events.csv"),
    summary: path.join(runDir, "summary.txt"), curves: path.join(curvesDir, "curves.csv"), check});
}
for (const row of overview.sweeps) {
  const sweepDir = path.join(rawDir, "sweep-" + row.name);
  sim(["sweep", "--quiet", path.join(scenarioDir, row.name + ".sweep"), sweepDir], [0, 1]);
  const doc = pageData(path.join(reportDir, row.page));
  const aggregatesPage = row.page.replace(/\.html$/, "-without-rows");
  writePage(aggregatesPage, Object.assign({}, doc, {rows: null, title: doc.title + " (without rows)"}));
  manifest.sweeps.push({name: row.name, page: row.page, aggregatesPage: aggregatesPage + ".html",
    runs: path.join(sweepDir, "runs.csv"), summary: path.join(sweepDir, "summary.txt"),
    axes: doc.axes.map((a) => ({name: a.name, column: a.column, values: a.values})), keptRuns: doc.keptRuns});
}

// Texts that try to be markup or script.
const HOSTILE = {
  title: "<script>window.__pwned = 1</script> \"><img src=x onerror=\"window.__pwned=2\"> </title><!-- end",
  name: "\"><img src=x onerror=window.__pwned=3>",
  text: "</script><script>window.__pwned = 4</script><!--",
  href: "javascript:window.__pwned=5",
};

// A scenario and a sweep of a route author's who wrote them into titles:
// the reader takes any title, so the report command shows these itself.
const hostileDir = path.join(outDir, "hostile");
fs.mkdirSync(hostileDir, {recursive: true});
const scenarioText = fs.readFileSync(path.join(scenarioDir, "signal-stop.scn"), "utf8")
  .replace(/^title .*$/m, "title " + HOSTILE.title);
fs.writeFileSync(path.join(hostileDir, "hostile.scn"), scenarioText);
fs.writeFileSync(path.join(hostileDir, "hostile.sweep"), [
  "title " + HOSTILE.text, "scenario hostile.scn", "axis layout-shift -700 m", "axis entry-speed 60 .. 80 step 20 km/h",
  "axis frame 16 .. 40 step 24 ms", ""].join("\n"));
const hostileReport = path.join(hostileDir, "report");
sim(["report", "--quiet", hostileDir, hostileReport]);
const hostileIndex = pageData(path.join(hostileReport, "index.html"));
const hostileCommandPages = ["index.html", hostileIndex.scenarios[0].page, hostileIndex.scenarios[0].curvesPage,
  hostileIndex.sweeps[0].page].map((page) => path.join("..", "hostile", "report", page));

// Names and texts the reader refuses in a scenario, put into the data of
// real pages, as a page must show any text of its data as text.
{
  const doc = pageData(path.join(reportDir, "run-signal-stop.html"));
  doc.title = HOSTILE.title;
  doc.scenarioFile = HOSTILE.text;
  doc.links = [{text: HOSTILE.name, href: HOSTILE.href}, {text: HOSTILE.text, href: "../outside.html"}];
  doc.layout.signals[0].name = HOSTILE.name;
  doc.layout.marks.push({name: HOSTILE.title, positionM: 1500, line: null});
  doc.findings.push({rule: HOSTILE.name, severity: "error", positionM: 1550, subject: HOSTILE.text, text: HOSTILE.title, fix: HOSTILE.text, line: 1});
  doc.events[1].detail = HOSTILE.text;
  doc.events[1].kind = HOSTILE.name;
  doc.expectations[0].text = HOSTILE.title;
  doc.summary.push(HOSTILE.text);
  writePage("hostile-run", doc);
}
{
  const doc = pageData(path.join(reportDir, "curves-mixed-route.html"));
  doc.title = HOSTILE.title;
  doc.layout.signals[0].name = HOSTILE.name;
  doc.curves[0].name = HOSTILE.text;
  writePage("hostile-curves", doc);
}
{
  const doc = pageData(path.join(reportDir, overview.sweeps[0].page));
  doc.title = HOSTILE.title;
  doc.axes[0].name = HOSTILE.name;
  doc.measures[0].subject = HOSTILE.text;
  doc.keptRuns.push({run: 1, page: HOSTILE.href, why: HOSTILE.text});
  writePage("hostile-sweep", doc);
}
{
  const doc = pageData(path.join(reportDir, "index.html"));
  doc.title = HOSTILE.title;
  doc.scenarios[0].name = HOSTILE.name;
  doc.scenarios[0].title = HOSTILE.text;
  doc.scenarios[0].page = HOSTILE.href;
  doc.scenarios[1].curvesPage = "../" + doc.scenarios[1].curvesPage;
  doc.sweeps[0].smallestMargin.values = {[HOSTILE.name]: HOSTILE.text};
  writePage("hostile-index", doc);
}
manifest.hostile = {pages: ["hostile-run.html", "hostile-curves.html", "hostile-sweep.html", "hostile-index.html"],
  commandPages: hostileCommandPages, title: HOSTILE.title, sweepTitle: HOSTILE.text};
fs.writeFileSync(path.join(reportDir, "manifest.json"), JSON.stringify(manifest, null, 1));
console.log("report: " + overview.scenarios.length + " scenarios, " + overview.sweeps.length + " sweep(s) in " + reportDir);
