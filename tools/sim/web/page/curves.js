// The curves page: the plug-in's curves for every stop target and limit of
// the layout, against position, with the layout strip and the findings.

const TARGET_HUES = ["#b2182b", "#2166ac", "#1b7837", "#762a83", "#e08214", "#01665e", "#8c510a", "#c51b7d"];
const CURVE_KINDS = [
  ["permitted", "permitted", []],
  ["warning", "approach warning", [6, 3]],
  ["release", "release", [2, 3]],
];

// One x grid for every curve: all their points and the line speed's
// changes, each curve linear between its own points and empty beyond them.
function curveGrid(curves, lineSpeeds, range) {
  const xs = [range[0], range[1]];
  for (const curve of curves) for (const x of curve.position) xs.push(x);
  for (const item of lineSpeeds) {
    if (!isNum(item.fromM)) continue;
    xs.push(item.fromM);
    xs.push(item.fromM - 1e-3);
  }
  const sorted = Float64Array.from(xs.filter((x) => isNum(x) && x >= range[0] && x <= range[1])).sort();
  const grid = [];
  for (const x of sorted) if (grid.length === 0 || x > grid[grid.length - 1]) grid.push(x);
  return grid;
}

function lineSpeedAt(lineSpeeds, x) {
  let speed = null;
  for (const item of lineSpeeds) if (!isNum(item.fromM) || item.fromM <= x) speed = item.speedKmh;
  return speed;
}

function curvesPage(doc, root) {
  const layout = doc.layout || {};
  const curves = decodeCurves(doc.curves);
  const findings = doc.findings || [];
  const lineSpeeds = layout.lineSpeeds || [];
  root.append(pageHeader(doc, [doc.scenarioFile ? "scenario " + doc.scenarioFile : null,
    curves.length + " target(s) and limit(s)"], doc.result));
  root.append(el("p", {className: "note"},
    "For every stop target and limit: the plug-in's permitted (brake) curve, the speed above which its approach warning is on, " +
    "and the release speed of a full-service intervention, against position; the dashed grey line is the line speed."));

  const positions = layoutPositions(layout);
  for (const curve of curves) {
    if (curve.position.length) {
      positions.push(curve.position[0], curve.position[curve.position.length - 1]);
    }
  }
  for (const item of lineSpeeds) if (isNum(item.fromM)) positions.push(item.fromM);
  if (positions.length === 0) positions.push(0, 1000);
  const range = extent(positions);
  const pad = Math.max(10, (range[1] - range[0]) * 0.02);
  range[0] -= pad;
  range[1] += pad;
  const grid = curveGrid(curves, lineSpeeds, range);

  const series = [{label: "position m", value: (u, v) => fmt(v, 1)}];
  const data = [grid];
  series.push({label: "line speed km/h", stroke: COLOURS.lineSpeed, dash: [8, 4], width: 1, value: (u, v) => fmt(v, 1)});
  data.push(grid.map((x) => lineSpeedAt(lineSpeeds, x)));
  let speedTop = 10;
  curves.forEach((curve, index) => {
    const hue = TARGET_HUES[index % TARGET_HUES.length];
    for (const [key, words, dash] of CURVE_KINDS) {
      const values = grid.map((x) => {
        const value = curveValueAt(curve, key, x);
        return Number.isNaN(value) ? null : value;
      });
      // A stop target's release speed is always 0: only a reset ends it.
      if (!values.some((v) => v !== null) || (key === "release" && curve.kind !== "limit")) continue;
      for (const v of values) if (v !== null && v > speedTop) speedTop = v;
      series.push({label: curve.name + " " + words, stroke: hue, dash, width: key === "permitted" ? 1.6 : 1.2,
        value: (u, v) => fmt(v, 2)});
      data.push(values);
    }
  });
  for (const item of lineSpeeds) if (item.speedKmh > speedTop) speedTop = item.speedKmh;

  const mapX = Object.assign((p) => p, {first: range[0], last: range[1], clamp: (p) => p});
  let zoom = null;
  root.append(el("div", {className: "toolbar"}, zoomButtons(() => zoom),
    el("span", {className: "small"}, "wheel: zoom \u00b7 shift+wheel: pan \u00b7 drag: zoom to a range \u00b7 double-click: everything")));
  const chartBox = el("div", {className: "chart"});
  const strip = layoutStrip(layout, findings);
  root.append(el("div", {className: "workbench"}, el("div", {className: "charts"}, chartBox, strip.node)));
  root.append(findingsSection(findings, (positionM) => zoom.show(positionM)));
  const height = 420;
  const chart = new uPlot({
    width: Math.max(320, chartBox.clientWidth || 900),
    height,
    scales: {x: {time: false}, y: {range: [0, Math.ceil(speedTop * 1.08 / 10) * 10]}},
    axes: [{label: "position (m)"}, {label: "km/h"}],
    series,
    cursor: {drag: {x: true, y: false}},
    hooks: {
      draw: [(u) => drawInPlot(u, (ctx, toX) => drawLayoutLines(ctx, toX, u.bbox.height / (u.pxRatio || 1), layout, findings, mapX))],
      setScale: [(u, key) => { if (key === "x") strip.render(u, mapX); }],
    },
  }, data, chartBox);
  zoom = attachZoom(chart, range);
  zoom.reset();
  keepWidth(chart, chartBox, height, () => strip.render(chart, mapX));
  strip.render(chart, mapX);
  const summary = summaryBlock(doc.summary);
  if (summary) root.append(summary);
}
