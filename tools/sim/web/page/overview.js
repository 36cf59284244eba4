// The overview: the route's verdict, then one row per scenario and per
// sweep, sortable, each linking to its page.

const RESULT_RANK = {pass: 0, warn: 1, fail: 2};

function rankOf(result) {
  return Object.prototype.hasOwnProperty.call(RESULT_RANK, result) ? RESULT_RANK[result] : RESULT_RANK.fail;
}

// Why a scenario's row is not a plain pass, in words.
function scenarioReasons(row) {
  const reasons = [];
  const check = row.check || {};
  if (check.errors) reasons.push(check.errors + " layout error(s)");
  if (check.warnings) reasons.push(check.warnings + " layout warning(s)");
  const outcome = row.outcome || {};
  if (outcome.ran === false) reasons.push("the run failed" + (outcome.text ? ": " + outcome.text : ""));
  const expectations = row.expectations;
  if (expectations && expectations.met < expectations.total) {
    reasons.push((expectations.total - expectations.met) + " of " + expectations.total + " expectation(s) missed");
  }
  return reasons;
}

function sweepReasons(row) {
  const reasons = [];
  if (row.passesAtStop) reasons.push(row.passesAtStop + " of " + row.runs + " runs passed a signal at stop");
  if (row.limitOverspeeds) reasons.push(row.limitOverspeeds + " run(s) over a limit beyond the tolerance");
  return reasons;
}

// A margin before a signal; a negative one is a pass at stop.
function marginWords(margin) {
  if (!margin) return "\u2013";
  return margin.valueM < 0 ? fmt(-margin.valueM, 2) + " m past " + (margin.subject || "") + " (passed at stop)"
    : fmt(margin.valueM, 2) + " m before " + (margin.subject || "");
}

function checkCell(row) {
  const check = row.check || {};
  const counts = !check.errors && !check.warnings ? "clean"
    : [check.errors ? check.errors + " error(s)" : null, check.warnings ? check.warnings + " warning(s)" : null].filter(Boolean).join(", ");
  const worst = check.worst;
  return el("div", null,
    el("span", {className: check.errors ? "sev-error" : check.warnings ? "sev-warning" : ""}, counts),
    worst ? el("div", {className: "small"}, "[" + (worst.rule || "") + "] " + (worst.text || "")) : null);
}

function outcomeCell(row) {
  const outcome = row.outcome || {};
  if (outcome.ran === false) return el("span", {className: "missed"}, "failed" + (outcome.text ? ": " + outcome.text : ""));
  const parts = [fmt(outcome.durationS, 1) + " s to " + fmt(outcome.endPositionM, 1) + " m"];
  if (outcome.interventions) parts.push(outcome.interventions + " intervention(s)");
  if (outcome.emergencies) parts.push(outcome.emergencies + " emergency");
  if (outcome.signalsPassedAtStop) parts.push(outcome.signalsPassedAtStop + " signal(s) passed at stop");
  return parts.join(", ");
}

function overviewPage(doc, root) {
  const scenarios = doc.scenarios || [];
  const sweeps = doc.sweeps || [];
  root.append(pageHeader(doc, [doc.folder ? "folder " + doc.folder : null,
    scenarios.length + " scenario(s), " + sweeps.length + " sweep(s)"]));

  // The route's verdict: its worst row, and every row that is not a pass.
  const all = scenarios.map((row) => ({row, reasons: scenarioReasons(row), kind: "scenario"}))
    .concat(sweeps.map((row) => ({row, reasons: sweepReasons(row), kind: "sweep"})));
  const worst = all.reduce((rank, item) => Math.max(rank, rankOf(item.row.result)), 0);
  const verdict = Object.keys(RESULT_RANK).find((key) => RESULT_RANK[key] === worst);
  const notPassing = all.filter((item) => rankOf(item.row.result) > 0);
  const headline = verdict === "pass" ? "The route passes: every scenario and sweep is clean."
    : notPassing.length + " of " + all.length + " scenario(s) and sweep(s) " + (verdict === "fail" ? "fail or warn" : "warn") + ":";
  root.append(el("div", {className: "verdict " + verdict, dataset: {result: verdict}},
    el("strong", null, "Route: "), resultBadge(verdict), " ", headline,
    notPassing.length ? el("ul", null, notPassing.map((item) => el("li", null,
      item.kind + " " + (item.row.name || "") + ": " + (item.reasons.length ? item.reasons.join("; ") : item.row.result)))) : null));

  root.append(section("Scenarios", scenarios.length ? sortableTable([
    {title: "scenario", value: (r) => r.name, cell: (r) => el("div", null, link(r.page, r.name || ""), el("div", {className: "small"}, r.title || ""))},
    {title: "result", value: (r) => rankOf(r.result), cell: (r) => resultBadge(r.result)},
    {title: "layout check", value: (r) => ((r.check || {}).errors || 0) * 1000 + ((r.check || {}).warnings || 0), cell: checkCell},
    {title: "run", value: (r) => (r.outcome || {}).durationS, cell: outcomeCell},
    {title: "expectations", num: true, value: (r) => (r.expectations ? r.expectations.total - r.expectations.met : null),
      cell: (r) => (r.expectations ? el("span", {className: r.expectations.met < r.expectations.total ? "missed" : ""},
        r.expectations.met + " of " + r.expectations.total + " met") : "none")},
    {title: "smallest stop margin", num: true, value: (r) => (r.smallestStopMargin ? r.smallestStopMargin.valueM : null),
      cell: (r) => (r.smallestStopMargin ? fmt(r.smallestStopMargin.valueM, 1) + " m before " + (r.smallestStopMargin.subject || "") : "\u2013")},
    {title: "highest overspeed", num: true, value: (r) => (r.highestOverspeed ? r.highestOverspeed.kmh : null),
      cell: (r) => (!r.highestOverspeed ? "\u2013" : r.highestOverspeed.kmh > 0
        ? fmt(r.highestOverspeed.kmh, 1) + " km/h at " + fmt(r.highestOverspeed.positionM, 0) + " m" : "none")},
    {title: "curves", cell: (r) => link(r.curvesPage, "curves")},
  ], scenarios, (r) => ({dataset: {kind: "scenario", name: r.name || "", result: r.result || ""}})) : el("p", null, "None.")));

  root.append(section("Sweeps", sweeps.length ? sortableTable([
    {title: "sweep", value: (r) => r.name, cell: (r) => el("div", null, link(r.page, r.name || ""), el("div", {className: "small"}, r.title || ""))},
    {title: "result", value: (r) => rankOf(r.result), cell: (r) => resultBadge(r.result)},
    {title: "runs", num: true, value: (r) => r.runs, cell: (r) => String(r.runs) + (r.combinations > r.runs ? " of " + r.combinations : "")},
    {title: "passes at stop", num: true, value: (r) => r.passesAtStop, cell: (r) => String(r.passesAtStop || 0)},
    {title: "smallest margin", num: true, value: (r) => (r.smallestMargin ? r.smallestMargin.valueM : null),
      cell: (r) => marginWords(r.smallestMargin)},
    {title: "where", cell: (r) => (r.smallestMargin ? "run " + r.smallestMargin.run + ": " +
      Object.entries(r.smallestMargin.values || {}).map(([k, v]) => k + "=" + v).join(" ") : "")},
  ], sweeps, (r) => ({dataset: {kind: "sweep", name: r.name || "", result: r.result || ""}})) : el("p", null, "None.")));
}
